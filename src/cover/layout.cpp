// Title fitting, wrapping and shortening, and the two ways of drawing text.
// White space is the Unicode White_Space set; widths are whole pixels and a
// text fits when its width is at most the maximum.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cover/breaks.h"
#include "cover/layout.h"
#include "text/space.h"
#include "text/unicode.h"

namespace inkfold::cover {

namespace {

constexpr char32_t kEllipsis = U'\u2026';
constexpr char32_t kHyphen = U'-';
constexpr char32_t kSoftHyphen = U'\u00AD';

bool fits(const Face& face, const Paragraph& paragraph, std::u32string_view text, int maxWidth) {
  return textWidth(face, paragraph, text) <= maxWidth;
}

// A line as it is shown: without the spaces it was broken after, and with a
// soft hyphen at its end made visible.
std::u32string shown(std::u32string_view line) {
  std::u32string out(text::trimSpace(line));
  if (!out.empty() && out.back() == kSoftHyphen) out.back() = kHyphen;
  return out;
}

// The words of a piece, each with the space after it.
std::vector<std::u32string_view> words(std::u32string_view piece) {
  std::vector<std::u32string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= piece.size(); ++i) {
    if (i == piece.size() || (text::isUnicodeSpace(piece[i - 1]) && !text::isUnicodeSpace(piece[i]))) {
      out.push_back(piece.substr(start, i - start));
      start = i;
    }
  }
  return out;
}

// Where to cut a piece too wide for the line: the longest head, ending
// between grapheme clusters, that fits with a hyphen after it, else the
// first cluster; 0 when the piece is a single cluster.
std::size_t cutPoint(const Face& face, const Paragraph& paragraph, std::u32string_view piece, int maxWidth) {
  std::u32string_view word = text::trimSpace(piece);
  std::vector<std::size_t> bounds = graphemeBreaks(word);
  if (bounds.size() < 3) return 0;  // {0, size}: one cluster
  for (std::size_t k = bounds.size() - 2; k > 1; --k) {
    std::u32string head(word.substr(0, bounds[k]));
    if (fits(face, paragraph, head + kHyphen, maxWidth)) return bounds[k];
  }
  return bounds[1];
}

// Greedy lines of one paragraph, made from pieces that end where a line may.
class Lines {
 public:
  Lines(const Face& face, Paragraph paragraph, int maxWidth)
      : face_(face), paragraph_(std::move(paragraph)), maxWidth_(maxWidth) {}

  const Paragraph& paragraph() const { return paragraph_; }

  // Appends piece to the current line when it fits there, else ends the line
  // and starts the next with it; false (and the line ended) when the piece
  // alone is too wide for a line.
  bool add(std::u32string_view piece) {
    std::u32string candidate = line_ + std::u32string(piece);
    if (fits(face_, paragraph_, shown(candidate), maxWidth_)) {
      line_ = std::move(candidate);
      return true;
    }
    if (line_.empty()) return false;
    end();
    return add(piece);
  }

  // A word too wide for a line: its heads that fit, each on a line of its own
  // ending in a hyphen; the rest begins the next line.
  void cut(std::u32string_view word) {
    end();
    std::u32string rest(word);
    while (!fits(face_, paragraph_, shown(rest), maxWidth_)) {
      std::size_t n = cutPoint(face_, paragraph_, rest, maxWidth_);
      if (n == 0) break;
      lines_.push_back(text::toUtf8(rest.substr(0, n) + kHyphen));
      rest.erase(0, n);
    }
    line_ = std::move(rest);
  }

  std::vector<std::string> done() {
    end();
    return std::move(lines_);
  }

 private:
  void end() {
    std::u32string s = shown(line_);
    if (!s.empty()) lines_.push_back(text::toUtf8(s));
    line_.clear();
  }

  const Face& face_;
  Paragraph paragraph_;
  int maxWidth_;
  std::u32string line_;
  std::vector<std::string> lines_;
};

}  // namespace

std::string subtitle(std::string_view siteName, std::string_view date) {
  std::u32string site = text::codePoints(siteName), when = text::codePoints(date);
  std::u32string_view a = text::trimSpace(site), b = text::trimSpace(when);
  std::u32string out(a);
  if (!out.empty() && !b.empty()) out += U" \u00B7 ";
  out += b;
  return text::toUtf8(out);
}

// Fitting counts the same pitch that drawing steps: a smaller counted pitch
// would let a fitted title run below its space, into the subtitle or, through
// the rule and date that follow it, past the canvas's foot.
int linePitch(const Face& face) { return (face.ascent + face.descent) * 118 / 100; }

std::vector<std::string> wrap(const Face& face, std::string_view text, int maxWidth, std::string_view language) {
  std::u32string chars = text::codePoints(text::collapseSpace(text));
  Lines lines(face, paragraphOf(chars, language), maxWidth);
  std::size_t from = 0;
  for (std::size_t to : lineBreaks(chars, lines.paragraph().language)) {
    std::u32string_view piece = std::u32string_view(chars).substr(from, to - from);
    from = to;
    if (lines.add(piece)) continue;
    // Too wide for a line by itself: ICU keeps some spaces unbreakable (a
    // closing quote before an opening bracket), so it is broken at its spaces
    // first, and only a word still too wide is cut.
    for (std::u32string_view word : words(piece))
      if (!lines.add(word)) lines.cut(word);
  }
  return lines.done();
}

std::string truncate(const Face& face, const Paragraph& paragraph, std::string_view text, int maxWidth) {
  std::u32string chars = text::codePoints(text);
  if (fits(face, paragraph, chars, maxWidth)) return std::string(text);
  if (chars.size() >= 2 && chars.ends_with(U" \u2026")) chars.resize(chars.size() - 2);
  std::vector<std::size_t> bounds = graphemeBreaks(chars);
  std::size_t k = bounds.size() - 1;
  while (k > 1 && !fits(face, paragraph, chars.substr(0, bounds[k]) + kEllipsis, maxWidth)) --k;
  std::u32string out(text::trimSpace(std::u32string_view(chars).substr(0, bounds[k])));
  out += kEllipsis;
  return text::toUtf8(out);
}

std::string truncate(const Font& font, std::string_view text, int maxWidth, int size, std::string_view language) {
  return truncate(faceFor(font, size), paragraphOf(text::codePoints(text), language), text, maxWidth);
}

FittedTitle fitTitle(std::string_view title, int maxWidth, int maxHeight, int largest, int smallest,
                     std::string_view language) {
  std::u32string normal = text::codePoints(text::collapseSpace(title));
  if (normal.empty()) normal = U"Untitled";
  Paragraph paragraph = paragraphOf(normal, language);
  int size = largest;
  Face face = faceFor(titleFont(), size);
  std::vector<std::string> lines = wrap(face, text::toUtf8(normal), maxWidth, language);
  while (static_cast<long>(lines.size()) * linePitch(face) > maxHeight && size - 4 >= smallest) {
    size -= 4;
    face = faceFor(titleFont(), size);
    lines = wrap(face, text::toUtf8(normal), maxWidth, language);
  }
  std::size_t allowed = static_cast<std::size_t>(std::max(1, maxHeight / linePitch(face)));
  if (lines.size() > allowed) {
    lines.resize(allowed);
    lines.back() = truncate(face, paragraph, lines.back() + " \u2026", maxWidth);
  }
  return {face, lines, paragraph};
}

int wrappedBottom(const Face& face, std::size_t n, int top) {
  return top + face.ascent + static_cast<int>(n > 0 ? n - 1 : 0) * linePitch(face) + face.descent;
}

int drawWrapped(assets::Gray& canvas, const FittedTitle& title, int left, int right, int top) {
  const Face& face = title.face;
  int baseline = top + face.ascent;
  for (std::size_t i = 0; i < title.lines.size(); ++i) {
    if (i > 0) baseline += linePitch(face);
    ShapedLine line = shapeLine(face, title.paragraph, text::codePoints(title.lines[i]));
    int x = title.paragraph.direction == Direction::kRightToLeft ? right - line.width : left;
    drawShaped(canvas, face, line, x, baseline, kBlack);
  }
  return wrappedBottom(face, title.lines.size(), top);
}

int drawLines(assets::Gray& canvas, const Font& font, std::string_view text, int left, int y, std::uint8_t ink, int size,
              Anchor anchor, std::string_view language) {
  Face face = faceFor(font, size);
  int baseline = anchor == Anchor::kBottom ? y - face.descent : y;
  std::u32string chars = text::codePoints(text);
  drawText(canvas, face, paragraphOf(chars, language), chars, left, baseline, ink);
  return face.ascent + face.descent;
}

}  // namespace inkfold::cover
