// The extraction flow: measure the page, let both algorithms choose, prune
// each choice, keep the one with more prose, copy it out and read the metadata.
#include "extract/extract.h"

#include <cstdio>

#include "extract/model.h"
#include "extract/passes.h"
#include "extract/weights.h"
#include "text/space.h"
#include "text/unicode.h"

namespace inkfold::extract {

const core::Error ErrNoArticle = core::newError("no part of the page reads as an article");

namespace {

struct Candidate {
  Selection sel;
  std::vector<std::uint8_t> pruned;
  double quality = 0;
};

std::optional<Candidate> evaluate(const Model& m, std::optional<Selection> sel, std::string_view title,
                                  LinkLists lists = LinkLists::kDrop) {
  if (!sel || sel->roots.empty()) return std::nullopt;
  Candidate c{std::move(*sel), {}, 0};
  c.pruned = prune(m, c.sel, title, lists);
  c.quality = quality(m, c.sel, c.pruned, lists);
  return c;
}

// The primary choice stays unless the fallback finds clearly more prose.
std::optional<Candidate> better(std::optional<Candidate> primary, std::optional<Candidate> fallback) {
  if (!primary || primary->quality <= 0) return fallback;
  if (fallback && fallback->quality > weights::kFallbackWins * primary->quality) return fallback;
  return primary;
}

std::optional<Candidate> choose(const Model& m, std::string_view title, LinkLists lists) {
  std::optional<Candidate> c =
      better(evaluate(m, selectByScore(m), title, lists), evaluate(m, selectByParagraphs(m), title, lists));
  if (!c || c->quality <= 0) return std::nullopt;
  return c;
}

// The content of one reading of the page, when it holds enough text.
std::optional<Extraction> attempt(const html::Node* document, const url::URL& pageURL, std::string_view title,
                                  HiddenElements hidden, LinkLists lists) {
  Model model(document, hidden);
  std::optional<Candidate> chosen = choose(model, title, lists);
  if (!chosen) return std::nullopt;
  Extraction out;
  out.content = copyContent(model, chosen->sel, chosen->pruned, pageURL, out.tree);
  out.text = blockText(out.content);
  if (text::countCodePoints(out.text) < weights::kMinArticleChars) return std::nullopt;
  return out;
}

}  // namespace

core::Result<Extraction> Extract(const html::Node* document, const url::URL& pageURL) {
  Metadata meta = readMetadata(document, pageURL);
  std::optional<Extraction> out = attempt(document, pageURL, meta.title, HiddenElements::kDropped, LinkLists::kDrop);
  // Some pages hide their text until a script shows it; read it as it is.
  if (!out) out = attempt(document, pageURL, meta.title, HiddenElements::kRead, LinkLists::kDrop);
  // A page that is a list of links, with a line on each, is its own content.
  if (!out) out = attempt(document, pageURL, meta.title, HiddenElements::kDropped, LinkLists::kKeep);
  if (!out) return core::fail(ErrNoArticle);
  out->meta = std::move(meta);
  return std::move(*out);
}

}  // namespace inkfold::extract

namespace inkfold::extract {
namespace {

// How much of a pruned element's text the report shows.
constexpr std::size_t kExcerptBytes = 100;

constexpr const char* kReasons[] = {"", "dropped", "image", "boilerplate", "meta line", "caption", "header",
                                    "title", "link list", "label", "contents", "copy"};

std::string describe(const Model& m, int i) {
  const Elem& e = m[i];
  std::string d = "#" + std::to_string(i) + " <" + e.node->name();
  if (auto id = html::attr(e.node, "id"); !id.empty()) d += " id=" + std::string(id);
  if (auto c = html::attr(e.node, "class"); !c.empty()) d += " class=\"" + std::string(c.substr(0, 80)) + "\"";
  char buf[96];
  std::snprintf(buf, sizeof buf, "> chars %d links %.2f flags %x", e.chars, e.linkDensity(), e.flags);
  return d + buf;
}

void report(const Model& m, const char* name, const std::optional<Candidate>& c, std::string& out) {
  out += name;
  if (!c) {
    out += ": nothing\n";
    return;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, ": quality %.0f\n", c->quality);
  out += buf;
  for (const Root& r : c->sel.roots) {
    out += "  root " + describe(m, r.index) + (r.withElement ? " (with element)\n" : "\n");
  }
  int total = 0;
  for (const Root& r : c->sel.roots) total += m[r.index].chars;
  for (int i = 0; i < m.size(); ++i) {
    if (!c->pruned[static_cast<std::size_t>(i)] || m[i].chars == 0) continue;
    PruneReason why = pruneReason(m, i, total, true);
    std::string words = text::collapseSpace(html::text(m[i].node));
    if (words.size() > kExcerptBytes) {
      std::size_t cut = kExcerptBytes;
      while (cut > 0 && (static_cast<unsigned char>(words[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
      words = words.substr(0, cut) + "...";
    }
    out += "    pruned " + describe(m, i) + " " + kReasons[static_cast<int>(why)] + " \"" + words + "\"\n";
  }
}

}  // namespace

std::string explain(const html::Node* document, const url::URL& pageURL) {
  Metadata meta = readMetadata(document, pageURL);
  Model model(document);
  std::string out = "title: " + meta.title + "\n";
  report(model, "primary", evaluate(model, selectByScore(model), meta.title), out);
  report(model, "fallback", evaluate(model, selectByParagraphs(model), meta.title), out);
  return out;
}

}  // namespace inkfold::extract
