// The model follows the tree-construction rules of the "in body" insertion
// mode closely enough to track depth; tables, select and foreign content are
// rougher. Where a search down the stack would be long, it gives up and keeps
// the element open, which can only make the counts higher.
#include "html/tree_model.h"

#include <algorithm>

namespace inkfold::html::detail {
namespace {

bool oneOf(Tag t, std::initializer_list<Tag> set) {
  return std::find(set.begin(), set.end(), t) != set.end();
}

// Elements the tree builder never puts on the stack.
bool parsedVoid(Tag t) {
  return isVoid(t) || oneOf(t, {Tag::kBasefont, Tag::kBgsound, Tag::kImage, Tag::kIsindex, Tag::kFrame});
}

bool formatting(Tag t) {
  return oneOf(t, {Tag::kA, Tag::kB, Tag::kBig, Tag::kCode, Tag::kEm, Tag::kFont, Tag::kI, Tag::kNobr,
                   Tag::kS, Tag::kSmall, Tag::kStrike, Tag::kStrong, Tag::kTt, Tag::kU});
}

// Start tags that close an open p element first.
bool closesP(Tag t) {
  return oneOf(t, {Tag::kAddress, Tag::kArticle, Tag::kAside, Tag::kBlockquote, Tag::kCenter,
                   Tag::kDetails, Tag::kDialog, Tag::kDir, Tag::kDiv, Tag::kDl, Tag::kFieldset,
                   Tag::kFigcaption, Tag::kFigure, Tag::kFooter, Tag::kHeader, Tag::kHgroup, Tag::kMain,
                   Tag::kMenu, Tag::kNav, Tag::kOl, Tag::kP, Tag::kSearch, Tag::kSection, Tag::kSummary,
                   Tag::kUl, Tag::kH1, Tag::kH2, Tag::kH3, Tag::kH4, Tag::kH5, Tag::kH6, Tag::kPre,
                   Tag::kListing, Tag::kForm, Tag::kPlaintext, Tag::kTable, Tag::kHr, Tag::kXmp,
                   Tag::kLi, Tag::kDd, Tag::kDt});
}

// The parser's "special" elements, which stop its searches down the stack.
bool special(Tag t) {
  return closesP(t) ||
         oneOf(t, {Tag::kApplet, Tag::kArea, Tag::kBase, Tag::kBasefont, Tag::kBgsound, Tag::kBody,
                   Tag::kBr, Tag::kButton, Tag::kCaption, Tag::kCol, Tag::kColgroup, Tag::kEmbed,
                   Tag::kFrame, Tag::kFrameset, Tag::kHead, Tag::kHtml, Tag::kIframe, Tag::kImg,
                   Tag::kInput, Tag::kKeygen, Tag::kLink, Tag::kMarquee, Tag::kMeta, Tag::kNoembed,
                   Tag::kNoframes, Tag::kNoscript, Tag::kObject, Tag::kParam, Tag::kScript,
                   Tag::kSelect, Tag::kSource, Tag::kStyle, Tag::kTbody, Tag::kTd, Tag::kTemplate,
                   Tag::kTextarea, Tag::kTfoot, Tag::kTh, Tag::kThead, Tag::kTitle, Tag::kTr,
                   Tag::kTrack, Tag::kWbr});
}

// The default scope's boundaries (and markers of the formatting list, but html).
bool boundary(Tag t) {
  return oneOf(t, {Tag::kApplet, Tag::kCaption, Tag::kHtml, Tag::kTable, Tag::kTd, Tag::kTh,
                   Tag::kMarquee, Tag::kObject, Tag::kTemplate});
}
bool marker(Tag t) { return t != Tag::kHtml && t != Tag::kTable && boundary(t); }

// Start tags before which the parser does not reconstruct formatting elements.
bool noReconstruct(Tag t) {
  return closesP(t) ||
         oneOf(t, {Tag::kCaption, Tag::kCol, Tag::kColgroup, Tag::kTbody, Tag::kThead, Tag::kTfoot,
                   Tag::kTr, Tag::kTd, Tag::kTh, Tag::kBase, Tag::kLink, Tag::kMeta, Tag::kNoframes,
                   Tag::kScript, Tag::kStyle, Tag::kTemplate, Tag::kTitle, Tag::kFrameset,
                   Tag::kIframe, Tag::kNoembed, Tag::kNoscript, Tag::kTextarea});
}

// Start tags that leave SVG or MathML content.
bool breakout(Tag t) {
  return oneOf(t, {Tag::kB, Tag::kBig, Tag::kBlockquote, Tag::kBody, Tag::kBr, Tag::kCenter,
                   Tag::kCode, Tag::kDd, Tag::kDiv, Tag::kDl, Tag::kDt, Tag::kEm, Tag::kEmbed, Tag::kH1,
                   Tag::kH2, Tag::kH3, Tag::kH4, Tag::kH5, Tag::kH6, Tag::kHead, Tag::kHr, Tag::kI,
                   Tag::kImg, Tag::kLi, Tag::kListing, Tag::kMenu, Tag::kMeta, Tag::kNobr, Tag::kOl,
                   Tag::kP, Tag::kPre, Tag::kRuby, Tag::kS, Tag::kSmall, Tag::kSpan, Tag::kStrong,
                   Tag::kStrike, Tag::kSub, Tag::kSup, Tag::kTable, Tag::kTt, Tag::kU, Tag::kUl,
                   Tag::kVar});
}

}  // namespace

bool isFormatting(Tag t) { return formatting(t); }

TreeModel::Start TreeModel::startTag(std::uint32_t nid, std::string_view name,
                                     std::size_t attributes, std::uint64_t attributesHash,
                                     bool selfClosing, bool closeAtOnce) {
  Tag t = tagOf(nid);
  stats_.maxAttributes = std::max(stats_.maxAttributes, attributes);
  // Duplicate attributes are found by comparing each name with those before it.
  stats_.work += 6 * attributes * attributes;

  if (inForeign() && (t == Tag::kUnknown || !breakout(t))) {
    stats_.work += stack_.size();
    if (!selfClosing) push(nid, true, name);
    return Start::kForeign;
  }
  while (inForeign()) popOne();
  if (t == Tag::kHtml || t == Tag::kBody || t == Tag::kHead) {
    // Repeated html and body tags merge their attributes into the first.
    stats_.work += 8 * attributes * bodyAttributes_;
    bodyAttributes_ += attributes;
    return Start::kIgnored;
  }
  closeImplied(t);
  if (formatting(t)) handleFormattingStart(t, nid);
  if (t == Tag::kUnknown || !noReconstruct(t)) reconstruct();
  stats_.work += 2 * stack_.size() + aliveFmts_;
  if (t == Tag::kSvg || t == Tag::kMath) {
    if (!selfClosing) push(nid, true, name);
    return Start::kForeign;
  }
  if (parsedVoid(t)) return Start::kVoid;
  if (closeAtOnce) return Start::kClosedAtOnce;
  push(nid, false, name);
  if (formatting(t)) addFmt(nid, false, attributesHash);
  if (marker(t)) addFmt(nid, true);
  return Start::kOpened;
}

void TreeModel::endTag(std::uint32_t nid) {
  Tag t = tagOf(nid);
  stats_.work += 3 * stack_.size();  // scope checks walk the stack, some of them twice
  if (nid == kOtherId || t == Tag::kHtml || t == Tag::kBody || t == Tag::kHead) return;
  if (inForeign()) {
    if (inScope(nid, {})) popTo(last_[nid]);
    return;
  }
  if (formatting(t) && handleFormattingEnd(nid)) return;
  std::int32_t target = -1;
  switch (t) {
    case Tag::kP:
      if (inScope(nid, {Tag::kButton})) target = last_[nid];
      break;
    case Tag::kLi:
      if (inScope(nid, {Tag::kOl, Tag::kUl})) target = last_[nid];
      break;
    case Tag::kH1: case Tag::kH2: case Tag::kH3: case Tag::kH4: case Tag::kH5: case Tag::kH6:
      target = std::max({lastOf(Tag::kH1), lastOf(Tag::kH2), lastOf(Tag::kH3), lastOf(Tag::kH4),
                         lastOf(Tag::kH5), lastOf(Tag::kH6)});
      if (target <= lastBoundary_) target = -1;
      break;
    case Tag::kTd: case Tag::kTh: case Tag::kTr: case Tag::kTbody: case Tag::kThead: case Tag::kTfoot:
    case Tag::kTable: case Tag::kCaption: case Tag::kColgroup:
      if (last_[nid] >= std::max(lastOf(Tag::kTable), lastOf(Tag::kTemplate))) target = last_[nid];
      break;
    default:
      if (t != Tag::kUnknown && (closesP(t) || special(t))) {
        if (inScope(nid, {})) target = last_[nid];
      } else {
        target = openBelowInline(nid, {});
      }
      break;
  }
  if (target >= 0) popTo(target);
}

// The stack index of the nearest open element with this id when only
// ordinary (non-special) elements, or those in `pass`, lie above it; -1 when
// a special element comes first. The search gives up (-1) after a few steps,
// which keeps the scan linear and only overstates the depth.
std::int32_t TreeModel::openBelowInline(std::uint32_t nid, std::initializer_list<Tag> pass) const {
  constexpr int kMaxSteps = 32;
  int steps = 0;
  for (auto k = static_cast<std::int32_t>(stack_.size()) - 1; k >= 0 && steps < kMaxSteps;
       --k, ++steps) {
    const Open& e = stack_[k];
    if (e.id == nid) return k;
    Tag t = tagOf(e.id);
    if (!e.foreign && special(t) && !oneOf(t, pass)) return -1;
  }
  return -1;
}

void TreeModel::text(std::size_t length) {
  if (inForeign()) return;
  reconstruct();
  // Each character makes the parser look for the last formatting element on
  // the stack, scanning it from the bottom.
  std::uint64_t scan = 0;
  if (!fmts_.empty() && fmts_.back().alive && fmts_.back().pos >= 0) scan = fmts_.back().pos + 2;
  stats_.work += length * scan;
}

void TreeModel::push(std::uint32_t nid, bool foreign, std::string_view name) {
  Open e{};
  e.id = nid;
  e.prevSame = last_[nid];
  e.prevBoundary = lastBoundary_;
  e.fmt = -1;
  e.foreign = foreign;
  if (foreign) {
    static const std::string_view kIntegration[] = {"foreignobject", "desc", "title", "mi", "mo",
                                                    "mn", "ms", "mtext", "annotation-xml"};
    e.integration = std::find(std::begin(kIntegration), std::end(kIntegration), name) !=
                    std::end(kIntegration);
  }
  auto pos = static_cast<std::int32_t>(stack_.size());
  last_[nid] = pos;
  if (!foreign && boundary(tagOf(nid))) lastBoundary_ = pos;
  stack_.push_back(e);
  stats_.maxDepth = std::max(stats_.maxDepth, stack_.size());
}

void TreeModel::popOne() {
  const Open e = stack_.back();
  auto pos = static_cast<std::int32_t>(stack_.size() - 1);
  last_[e.id] = e.prevSame;
  if (lastBoundary_ == pos) lastBoundary_ = e.prevBoundary;
  stack_.pop_back();
  if (e.fmt >= 0 && static_cast<std::size_t>(e.fmt) < fmts_.size() && fmts_[e.fmt].pos == pos) {
    fmts_[e.fmt].pos = -1;  // stays active: the parser will re-create it
  }
  // Popping a formatting element makes the parser look it up in the list.
  if (formatting(tagOf(e.id))) stats_.work += 2 * fmts_.size();
  if (!e.foreign && marker(tagOf(e.id))) clearToMarker();
}

bool TreeModel::inScope(std::uint32_t nid, std::initializer_list<Tag> extra) const {
  std::int32_t limit = lastBoundary_;
  for (Tag t : extra) limit = std::max(limit, lastOf(t));
  return last_[nid] >= 0 && last_[nid] > limit;
}

// The end tags a start tag implies.
void TreeModel::closeImplied(Tag t) {
  if (t == Tag::kUnknown) return;
  if (closesP(t) && inScope(idOf(Tag::kP), {Tag::kButton})) popTo(lastOf(Tag::kP));
  // A new list item closes the open one unless a special element other than
  // address, div or p is in between.
  if (t == Tag::kLi) {
    std::int32_t p = openBelowInline(idOf(Tag::kLi), {Tag::kAddress, Tag::kDiv, Tag::kP});
    if (p >= 0) popTo(p);
  }
  if (t == Tag::kDd || t == Tag::kDt) {
    std::int32_t p = std::max(openBelowInline(idOf(Tag::kDd), {Tag::kAddress, Tag::kDiv, Tag::kP}),
                              openBelowInline(idOf(Tag::kDt), {Tag::kAddress, Tag::kDiv, Tag::kP}));
    if (p >= 0) popTo(p);
  }
  if (t == Tag::kButton && inScope(idOf(Tag::kButton), {})) popTo(lastOf(Tag::kButton));
  bool heading = oneOf(t, {Tag::kH1, Tag::kH2, Tag::kH3, Tag::kH4, Tag::kH5, Tag::kH6});
  if (heading && !stack_.empty() &&
      oneOf(tagOf(stack_.back().id), {Tag::kH1, Tag::kH2, Tag::kH3, Tag::kH4, Tag::kH5, Tag::kH6})) {
    popOne();
  }
  if ((t == Tag::kOption || t == Tag::kOptgroup) && !stack_.empty() &&
      stack_.back().id == idOf(Tag::kOption)) {
    popOne();
  }
  std::int32_t table = std::max(lastOf(Tag::kTable), lastOf(Tag::kTemplate));
  auto closeInTable = [&](std::initializer_list<Tag> which) {
    std::int32_t p = -1;
    for (Tag w : which) p = std::max(p, lastOf(w));
    if (p > table) popTo(p);
  };
  if (t == Tag::kTd || t == Tag::kTh) closeInTable({Tag::kTd, Tag::kTh});
  if (t == Tag::kTr) closeInTable({Tag::kTr});
  if (t == Tag::kTbody || t == Tag::kThead || t == Tag::kTfoot) {
    closeInTable({Tag::kTbody, Tag::kThead, Tag::kTfoot});
  }
}

void TreeModel::addFmt(std::uint32_t nid, bool isMarker, std::uint64_t attrs) {
  Fmt f{nid, isMarker ? -1 : static_cast<std::int32_t>(stack_.size() - 1), isMarker, !isMarker,
        attrs};
  if (!isMarker) {
    // At most three identical entries after the last marker: the earliest goes
    // from the list (not from the stack).
    int same = 0;
    std::size_t earliest = 0;
    for (std::size_t i = fmts_.size(); i-- > 0 && !fmts_[i].marker;) {
      if (fmts_[i].alive && fmts_[i].id == nid && fmts_[i].attrs == attrs) {
        ++same;
        earliest = i;
      }
    }
    if (same >= 3) killFmt(earliest);
    stack_.back().fmt = static_cast<std::int32_t>(fmts_.size());
    ++aliveFmts_;
    stats_.maxFormatting = std::max(stats_.maxFormatting, aliveFmts_);
  }
  fmts_.push_back(f);
}

void TreeModel::killFmt(std::size_t i) {
  Fmt& f = fmts_[i];
  if (f.pos >= 0) stack_[f.pos].fmt = -1;
  f.alive = false;
  f.pos = -1;
  --aliveFmts_;
  ++deadFmts_;
  while (!fmts_.empty() && !fmts_.back().marker && !fmts_.back().alive) {
    fmts_.pop_back();
    --deadFmts_;
  }
  if (deadFmts_ > aliveFmts_ + 64) compactFmts();
}

void TreeModel::compactFmts() {
  std::size_t w = 0;
  for (std::size_t r = 0; r < fmts_.size(); ++r) {
    if (!fmts_[r].marker && !fmts_[r].alive) continue;
    fmts_[w] = fmts_[r];
    if (fmts_[w].pos >= 0) stack_[fmts_[w].pos].fmt = static_cast<std::int32_t>(w);
    ++w;
  }
  fmts_.resize(w);
  deadFmts_ = 0;
}

void TreeModel::clearToMarker() {
  while (!fmts_.empty()) {
    Fmt f = fmts_.back();
    fmts_.pop_back();
    if (f.marker) break;
    if (f.alive) {
      if (f.pos >= 0) stack_[f.pos].fmt = -1;
      --aliveFmts_;
    } else {
      --deadFmts_;
    }
  }
}

// The last active formatting element with this id after the last marker.
std::int32_t TreeModel::findFmt(std::uint32_t nid) const {
  for (std::size_t i = fmts_.size(); i-- > 0;) {
    if (fmts_[i].marker) return -1;
    if (fmts_[i].alive && fmts_[i].id == nid) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// Re-creates the active formatting elements after the last one still open.
void TreeModel::reconstruct() {
  std::size_t j = fmts_.size();
  while (j > 0) {
    const Fmt& f = fmts_[j - 1];
    if (f.marker || (f.alive && f.pos >= 0)) break;
    --j;
  }
  for (; j < fmts_.size(); ++j) {
    if (!fmts_[j].alive) continue;
    stats_.work += 2 * stack_.size();
    ++stats_.rebuilt;
    push(fmts_[j].id, false, {});
    fmts_[j].pos = static_cast<std::int32_t>(stack_.size() - 1);
    stack_.back().fmt = static_cast<std::int32_t>(j);
  }
}

// A new a or nobr first closes the open one; every formatting start tag is
// compared with the list (the "Noah's Ark" check).
void TreeModel::handleFormattingStart(Tag t, std::uint32_t nid) {
  stats_.work += aliveFmts_;
  if (t != Tag::kA && t != Tag::kNobr) return;
  std::int32_t i = findFmt(nid);
  if (i >= 0) closeFormatting(static_cast<std::size_t>(i));
}

bool TreeModel::handleFormattingEnd(std::uint32_t nid) {
  std::int32_t i = findFmt(nid);
  if (i < 0) return false;
  closeFormatting(static_cast<std::size_t>(i));
  return true;
}

// Ends an active formatting element. With only formatting elements above it
// the parser pops them all; with a block in between it takes the element out
// and keeps the blocks, so the model keeps the stack as it is.
void TreeModel::closeFormatting(std::size_t i) {
  std::int32_t pos = fmts_[i].pos;
  killFmt(i);
  if (pos < 0) return;
  for (auto k = static_cast<std::int32_t>(stack_.size()) - 1; k > pos; --k) {
    if (!formatting(tagOf(stack_[k].id))) return;
  }
  popTo(pos);
}

}  // namespace inkfold::html::detail
