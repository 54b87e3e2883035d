// Choosing the content: the primary subtree scoring and the paragraph-vote
// fallback. Both work on the model's totals in index order, never on the tree.
#include <algorithm>

#include "extract/passes.h"
#include "extract/weights.h"
#include "text/space.h"

namespace inkfold::extract {
namespace {

using html::Tag;
namespace w = weights;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Elements that can hold an article: blocks that are not headings, not
// inside a link and not dropped.
bool canBeRoot(const Elem& e) {
  return e.has(kBlock) && !e.has(kHeading) && !e.has(kDropped) && !e.has(kInLink) && !e.has(kUnlikely) &&
         e.node->tag() != Tag::kHtml;
}

// Whether a root is copied with its element: containers give only their content.
bool copiesElement(const Elem& e) {
  switch (e.node->tag()) {
    case Tag::kBody: case Tag::kHtml: case Tag::kDiv: case Tag::kSection: case Tag::kArticle:
    case Tag::kMain: case Tag::kUnknown: case Tag::kTd: case Tag::kForm: case Tag::kCenter:
      return false;
    default:
      return true;
  }
}

double classFactor(const Elem& e) {
  if (e.has(kBoilerplate)) return w::kBoilerClassFactor;
  if (e.has(kContentClass) || e.has(kSemantic)) return w::kContentClassFactor;
  return 1.0;
}

// Subtree sums of block values; a boilerplate subtree passes up only its losses.
std::vector<double> subtreeScores(const Model& m) {
  std::vector<double> s(at(m.size()), 0.0);
  for (int i = m.size() - 1; i >= 0; --i) {
    const Elem& e = m[i];
    if (e.has(kDrop) || e.has(kCopy)) continue;
    if (e.has(kBlock)) s[at(i)] += blockValue(e);
    if (e.parent < 0) continue;
    s[at(e.parent)] += e.has(kBoilerplate) ? std::min(s[at(i)], 0.0) : s[at(i)];
  }
  return s;
}

// Paragraph-like elements of the fallback: text containers with enough own text.
bool isParagraph(const Elem& e) {
  if (e.has(kDropped) || e.has(kUnlikely) || e.ownChars < w::kFbMinParagraphChars) return false;
  switch (e.node->tag()) {
    case Tag::kP: case Tag::kPre: case Tag::kTd: case Tag::kBlockquote: case Tag::kLi: case Tag::kDd:
    case Tag::kDiv: case Tag::kSection: case Tag::kArticle: case Tag::kUnknown:
      return true;
    default:
      return false;
  }
}

double tagPrior(Tag t) {
  for (const w::TagPrior& p : w::kFbTagPriors) {
    if (p.tag == t) return p.points;
  }
  return 0;
}

double classPrior(const Elem& e) {
  double s = 0;
  if (e.has(kContentClass) || e.has(kSemantic)) s += w::kFbClassWeight;
  if (e.has(kBoilerplate)) s -= w::kFbClassWeight;
  return s;
}

// A short paragraph without links that ends a sentence.
bool isShortSentence(const Elem& e) {
  if (e.chars == 0 || e.linkChars != 0) return false;
  std::string text = html::text(e.node);
  std::string_view t = text::trimSpace(text);
  return !t.empty() && (t.back() == '.' || t.ends_with("\xE3\x80\x82"));
}

// A figure with a picture and at most a caption: the lead picture that
// pages put between the headline and the body's container.
bool isLeadFigure(const Elem& e) {
  return e.node->is(Tag::kFigure) && e.has(kHasImage) && e.chars <= w::kCaptionMaxChars && e.linkChars == 0 &&
         !e.has(kBoilerplate) && !e.has(kUnlikely) && !e.has(kDrop);
}

// Prose just before the root in the same parent: the lead paragraph or
// standfirst that many pages keep outside the body's container, and a lead
// figure above them. Stops at the first sibling with text that is not prose
// (a header, a byline) and after the figure.
std::vector<int> leadSiblings(const Model& m, const std::vector<double>& s, int root) {
  int parent = m[root].parent;
  if (parent < 0) return {};
  std::vector<int> before;
  for (int c = parent + 1; c < root; c = m[c].end) before.push_back(c);
  std::vector<int> leads;
  for (auto it = before.rbegin(); it != before.rend() && leads.size() < w::kMaxLeadSiblings; ++it) {
    const Elem& e = m[*it];
    if (isLeadFigure(e)) {
      leads.push_back(*it);
      break;
    }
    if (e.has(kDrop) || e.chars == 0) continue;
    bool prose = s[at(*it)] > 0 && e.chars >= w::kProseChars && e.linkDensity() <= w::kProseMaxLinkDensity &&
                 !e.has(kBoilerplate) && !e.has(kMetaLine) && !e.has(kUnlikely) && !e.has(kHeading) &&
                 !e.has(kHasHeading) && !e.has(kHasMedia) && e.node->tag() != Tag::kHeader;
    if (!prose) break;
    leads.push_back(*it);
  }
  return {leads.rbegin(), leads.rend()};
}

}  // namespace

bool isLinkedProse(html::Tag tag, int chars, int linkChars, int marks) {
  switch (tag) {
    case Tag::kP: case Tag::kLi: case Tag::kDd: case Tag::kBlockquote:
      return chars >= w::kLinkedProseChars && chars - linkChars >= w::kProseChars &&
             marks >= w::kLinkedProseMarks;
    default:
      return false;
  }
}

double blockValue(const Elem& e) {
  if (e.ownChars == 0 || e.has(kHeading) || e.has(kVideo)) return 0.0;
  double ld = e.ownLinkDensity();
  bool prose = ld <= w::kProseMaxLinkDensity ||
               isLinkedProse(e.node->tag(), e.ownChars, e.ownLinkChars, e.ownPunct + e.ownCommas);
  if (e.ownChars >= w::kProseChars && prose) {
    double v = e.ownChars * (1.0 - ld) + w::kPunctuationBonus * (e.ownPunct + e.ownCommas);
    return e.has(kTeaser) ? v * w::kTeaserFactor : v;
  }
  // A term of a definition list is often a link to its own page, in the
  // reference pages of documentation; its definition says what it is.
  if (e.node->is(Tag::kDt)) return 0.0;
  if (ld > w::kNavLinkDensity) return -w::kNavPenalty * e.ownChars;
  switch (e.node->tag()) {
    // Listings are content whatever their punctuation.
    case Tag::kPre: case Tag::kListing: case Tag::kXmp: return e.ownChars;
    // Short cells and items belong to tables and lists, which can be content.
    case Tag::kTd: case Tag::kTh: case Tag::kLi: case Tag::kDt: case Tag::kDd: return 0.0;
    // A short sentence is content too; a short label is not.
    default: return e.ownPunct > 0 ? 0.0 : -w::kShortBlockPenalty;
  }
}

std::optional<Selection> selectByScore(const Model& m) {
  std::vector<double> s = subtreeScores(m);
  int best = -1;
  double bestScore = w::kMinRootScore;
  for (int i = 0; i < m.size(); ++i) {
    if (!canBeRoot(m[i])) continue;
    double c = s[at(i)] * classFactor(m[i]);
    if (c >= bestScore) {
      best = i;
      bestScore = c;
    }
  }
  if (best < 0) return std::nullopt;
  // A semantic container around the best one that scores nearly as well
  // and holds at least as much text again: the page's main element, of which
  // the best container is one part (a reference page's introduction next to
  // its list of members, whose short lines weigh little as prose).
  int refined = best;
  for (int a = m[best].parent; a >= 0 && a != m.body(); a = m[a].parent) {
    if (m[a].has(kSemantic) && canBeRoot(m[a]) && s[at(a)] * classFactor(m[a]) >= w::kSemanticShare * bestScore &&
        m[a].chars >= w::kSemanticGrowth * m[best].chars) {
      refined = a;
      break;
    }
  }
  // A semantic container inside the best one that holds nearly all of it.
  double refinedScore = 0;
  for (int i = best + 1; refined == best && i < m[best].end; ++i) {
    if (!m[i].has(kSemantic) || !canBeRoot(m[i])) continue;
    double c = s[at(i)] * classFactor(m[i]);
    if (c >= w::kSemanticShare * bestScore && c >= refinedScore) {
      refined = i;
      refinedScore = c;
    }
  }
  Selection sel;
  for (int lead : leadSiblings(m, s, refined)) sel.roots.push_back(Root{lead, true});
  sel.roots.push_back(Root{refined, copiesElement(m[refined])});
  return sel;
}

std::optional<Selection> selectByParagraphs(const Model& m) {
  std::vector<double> score(at(m.size()), 0.0);
  std::vector<std::uint8_t> seen(at(m.size()), 0);
  for (int i = 0; i < m.size(); ++i) {
    const Elem& e = m[i];
    if (!isParagraph(e)) continue;
    double points = 1.0 + e.ownCommas +
                    std::min(static_cast<double>(e.ownChars) / w::kFbCharsPerPoint, w::kFbMaxLengthPoints);
    int a = e.parent;
    for (int level = 1; a >= 0 && level <= w::kFbAncestorLevels; ++level, a = m[a].parent) {
      if (!canBeRoot(m[a])) continue;
      if (!seen[at(a)]) {
        seen[at(a)] = 1;
        score[at(a)] = tagPrior(m[a].node->tag()) + classPrior(m[a]);
      }
      double share = level == 1   ? w::kFbParentShare
                     : level == 2 ? w::kFbGrandparentShare
                                  : 1.0 / (level * w::kFbAncestorDivisor);
      score[at(a)] += points * share;
    }
  }
  int top = -1;
  for (int i = 0; i < m.size(); ++i) {
    if (!seen[at(i)]) continue;
    score[at(i)] *= 1.0 - m[i].linkDensity();
    if (top < 0 || score[at(i)] > score[at(top)]) top = i;
  }
  if (top < 0 || score[at(top)] <= 0) return std::nullopt;
  int parent = m[top].parent;
  Selection sel;
  if (parent < 0) {
    sel.roots.push_back(Root{top, false});
    return sel;
  }
  double threshold = std::max(w::kFbSiblingMinScore, w::kFbSiblingShare * score[at(top)]);
  for (int c = parent + 1; c < m[parent].end; c = m[c].end) {
    const Elem& e = m[c];
    if (e.has(kDropped)) continue;
    bool join = c == top || (seen[at(c)] && score[at(c)] >= threshold);
    if (!join && e.node->tag() == Tag::kP) {
      double ld = e.linkDensity();
      join = (e.chars > w::kFbSiblingParagraphChars && ld < w::kFbSiblingLinkDensity) ||
             (e.chars <= w::kFbSiblingParagraphChars && isShortSentence(e));
    }
    if (join) sel.roots.push_back(Root{c, c == top ? copiesElement(e) : true});
  }
  return sel;
}

}  // namespace inkfold::extract
