// Module-internal: the text layout and drawing steps of the cover, exposed to
// the module's tests. Texts are UTF-8; "characters" are code points; widths
// are those of shaped lines (shape.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/picture.h"
#include "cover/font.h"
#include "cover/shape.h"

namespace inkfold::cover {

inline constexpr std::uint8_t kBlack = 0;
inline constexpr std::uint8_t kWhite = 255;

// Whether a y handed to drawLines is the text's baseline or its bottom.
enum class Anchor { kBaseline, kBottom };

// The trimmed site name and date joined by " · ", leaving out blank ones.
std::string subtitle(std::string_view siteName, std::string_view date);

// Fills rect with the photograph, flattened to grey, cropped around its
// centre to rect's shape and resampled (shrunk or enlarged) to cover it.
void drawPhoto(assets::Gray& canvas, assets::Rect rect, const assets::Picture& photo);

// Distance between the baselines of a title's lines, ⌊(A + D) × 118 / 100⌋,
// used both to fit and to draw, so a fitted title of n lines never reaches
// below n pitches.
int linePitch(const Face& face);

struct FittedTitle {
  Face face;
  std::vector<std::string> lines;
  Paragraph paragraph;  // of the whole title: every line is shaped and aligned by it
};

// The largest size (largest, largest − 4, … down to smallest) at which the
// normalised title wraps into maxHeight; at the smallest size, the lines that
// fit with the last one shortened and ended with an ellipsis.
FittedTitle fitTitle(std::string_view title, int maxWidth, int maxHeight, int largest, int smallest,
                     std::string_view language = {});

// Greedy wrapping of the text with its white space runs made single spaces, at
// the line-break opportunities of its paragraph's language (paragraphOf of the
// text in language): between words,
// after a hyphen, between CJK characters. A piece with no opportunity that is
// wider than maxWidth by itself is cut between grapheme clusters into the
// longest heads that fit with a hyphen after them (at least one cluster each).
// A line that ends at a soft hyphen shows a hyphen.
std::vector<std::string> wrap(const Face& face, std::string_view text, int maxWidth, std::string_view language = {});

// text unchanged when it fits maxWidth at size, else shortened between
// grapheme clusters to end in "…". Measured as a line of paragraph, or of its
// own paragraph in language without one.
std::string truncate(const Font& font, std::string_view text, int maxWidth, int size, std::string_view language = {});
std::string truncate(const Face& face, const Paragraph& paragraph, std::string_view text, int maxWidth);

// Draws the title's lines in black, the first with its top at top, each from
// left or, in a right-to-left title, ending at right; returns the y of the
// bottom of the last line (its baseline + D).
int drawWrapped(assets::Gray& canvas, const FittedTitle& title, int left, int right, int top);

// The y of the bottom of n lines drawn by drawWrapped from top (n ≥ 1).
int wrappedBottom(const Face& face, std::size_t n, int top);

// Where each part of a cover goes on a width × height canvas. With a photo:
// the photo area, the title and the subtitle (empty when there is none);
// without: the band, the site name, the title, the rule and the date.
struct CoverPlan {
  int margin = 0;
  assets::Rect photo;  // empty in the plain layout
  assets::Rect band;   // empty in the photo layout
  FittedTitle title;
  int titleTop = 0;
  int titleBottom = 0;  // the last line's baseline + D, as drawWrapped returns it
  std::string subtitle;
  int subtitleBaseline = 0;
  std::string site;
  int siteBaseline = 0;
  assets::Rect rule;
  std::string date;
  int dateBaseline = 0;
  std::string language;  // the article's, every text is laid out in it
};

// The plan that Render draws, for a cover with or without a photograph, of
// texts in language (a BCP 47 tag; empty: unknown).
CoverPlan planCover(std::string_view title, std::string_view siteName, std::string_view date, bool withPhoto,
                    int width, int height, std::string_view language = {});

// Draws one line of text at size from left, laid out as a paragraph in
// language; y is its baseline or its bottom. Returns A + D of the face.
int drawLines(assets::Gray& canvas, const Font& font, std::string_view text, int left, int y, std::uint8_t ink, int size,
              Anchor anchor, std::string_view language = {});

}  // namespace inkfold::cover
