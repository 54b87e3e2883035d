// The extraction flow: measure the page, let both algorithms choose, prune
// each choice, keep the one with more prose, copy it out and read the metadata.
#include "article/article.h"

#include <cstdio>

#include "article/model.h"
#include "article/passes.h"
#include "article/text_util.h"
#include "article/weights.h"

namespace inkfold::article {

const core::Error ErrNoArticle = core::newError("no part of the page reads as an article");

namespace {

struct Candidate {
  Selection sel;
  std::vector<std::uint8_t> pruned;
  double quality = 0;
};

std::optional<Candidate> evaluate(const Model& m, std::optional<Selection> sel, std::string_view title) {
  if (!sel || sel->roots.empty()) return std::nullopt;
  Candidate c{std::move(*sel), {}, 0};
  c.pruned = prune(m, c.sel, title);
  c.quality = quality(m, c.sel, c.pruned);
  return c;
}

// The primary choice stays unless the fallback finds clearly more prose.
std::optional<Candidate> better(std::optional<Candidate> primary, std::optional<Candidate> fallback) {
  if (!primary || primary->quality <= 0) return fallback;
  if (fallback && fallback->quality > weights::kFallbackWins * primary->quality) return fallback;
  return primary;
}

std::optional<Candidate> choose(const Model& m, std::string_view title) {
  std::optional<Candidate> c =
      better(evaluate(m, selectByScore(m), title), evaluate(m, selectByParagraphs(m), title));
  if (!c || c->quality <= 0) return std::nullopt;
  return c;
}

}  // namespace

core::Result<Extraction> Extract(const html::Node* document, const url::URL& pageURL) {
  Metadata meta = readMetadata(document, pageURL);
  Model model(document);
  std::optional<Candidate> chosen = choose(model, meta.title);
  if (!chosen) {
    // Some pages hide their text until a script shows it; read it as it is.
    model = Model(document, HiddenElements::Read);
    chosen = choose(model, meta.title);
  }
  if (!chosen) return core::fail(ErrNoArticle);
  Extraction out;
  out.content = copyContent(model, chosen->sel, chosen->pruned, pageURL, out.tree);
  out.text = blockText(out.content);
  if (countCodePoints(out.text) < weights::kMinArticleChars) return core::fail(ErrNoArticle);
  out.meta = std::move(meta);
  return out;
}

}  // namespace inkfold::article

namespace inkfold::article {
namespace {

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
    out += "    pruned " + describe(m, i) + " " + kReasons[static_cast<int>(why)] + "\n";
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

}  // namespace inkfold::article
