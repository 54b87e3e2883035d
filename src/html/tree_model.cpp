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
  return isVoid(t) || oneOf(t, {Tag::Basefont, Tag::Bgsound, Tag::Image, Tag::Isindex, Tag::Frame});
}

bool formatting(Tag t) {
  return oneOf(t, {Tag::A, Tag::B, Tag::Big, Tag::Code, Tag::Em, Tag::Font, Tag::I, Tag::Nobr,
                   Tag::S, Tag::Small, Tag::Strike, Tag::Strong, Tag::Tt, Tag::U});
}

// Start tags that close an open p element first.
bool closesP(Tag t) {
  return oneOf(t, {Tag::Address, Tag::Article, Tag::Aside, Tag::Blockquote, Tag::Center,
                   Tag::Details, Tag::Dialog, Tag::Dir, Tag::Div, Tag::Dl, Tag::Fieldset,
                   Tag::Figcaption, Tag::Figure, Tag::Footer, Tag::Header, Tag::Hgroup, Tag::Main,
                   Tag::Menu, Tag::Nav, Tag::Ol, Tag::P, Tag::Search, Tag::Section, Tag::Summary,
                   Tag::Ul, Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6, Tag::Pre,
                   Tag::Listing, Tag::Form, Tag::Plaintext, Tag::Table, Tag::Hr, Tag::Xmp,
                   Tag::Li, Tag::Dd, Tag::Dt});
}

// The parser's "special" elements, which stop its searches down the stack.
bool special(Tag t) {
  return closesP(t) ||
         oneOf(t, {Tag::Applet, Tag::Area, Tag::Base, Tag::Basefont, Tag::Bgsound, Tag::Body,
                   Tag::Br, Tag::Button, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Embed,
                   Tag::Frame, Tag::Frameset, Tag::Head, Tag::Html, Tag::Iframe, Tag::Img,
                   Tag::Input, Tag::Keygen, Tag::Link, Tag::Marquee, Tag::Meta, Tag::Noembed,
                   Tag::Noframes, Tag::Noscript, Tag::Object, Tag::Param, Tag::Script,
                   Tag::Select, Tag::Source, Tag::Style, Tag::Tbody, Tag::Td, Tag::Template,
                   Tag::Textarea, Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Title, Tag::Tr,
                   Tag::Track, Tag::Wbr});
}

// The default scope's boundaries (and markers of the formatting list, but html).
bool boundary(Tag t) {
  return oneOf(t, {Tag::Applet, Tag::Caption, Tag::Html, Tag::Table, Tag::Td, Tag::Th,
                   Tag::Marquee, Tag::Object, Tag::Template});
}
bool marker(Tag t) { return t != Tag::Html && t != Tag::Table && boundary(t); }

// Start tags before which the parser does not reconstruct formatting elements.
bool noReconstruct(Tag t) {
  return closesP(t) ||
         oneOf(t, {Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Thead, Tag::Tfoot,
                   Tag::Tr, Tag::Td, Tag::Th, Tag::Base, Tag::Link, Tag::Meta, Tag::Noframes,
                   Tag::Script, Tag::Style, Tag::Template, Tag::Title, Tag::Frameset,
                   Tag::Iframe, Tag::Noembed, Tag::Noscript, Tag::Textarea});
}

// Start tags that leave SVG or MathML content.
bool breakout(Tag t) {
  return oneOf(t, {Tag::B, Tag::Big, Tag::Blockquote, Tag::Body, Tag::Br, Tag::Center,
                   Tag::Code, Tag::Dd, Tag::Div, Tag::Dl, Tag::Dt, Tag::Em, Tag::Embed, Tag::H1,
                   Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6, Tag::Head, Tag::Hr, Tag::I,
                   Tag::Img, Tag::Li, Tag::Listing, Tag::Menu, Tag::Meta, Tag::Nobr, Tag::Ol,
                   Tag::P, Tag::Pre, Tag::Ruby, Tag::S, Tag::Small, Tag::Span, Tag::Strong,
                   Tag::Strike, Tag::Sub, Tag::Sup, Tag::Table, Tag::Tt, Tag::U, Tag::Ul,
                   Tag::Var});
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

  if (inForeign() && (t == Tag::Unknown || !breakout(t))) {
    stats_.work += stack_.size();
    if (!selfClosing) push(nid, true, name);
    return Start::Foreign;
  }
  while (inForeign()) popOne();
  if (t == Tag::Html || t == Tag::Body || t == Tag::Head) {
    // Repeated html and body tags merge their attributes into the first.
    stats_.work += 8 * attributes * bodyAttributes_;
    bodyAttributes_ += attributes;
    return Start::Ignored;
  }
  closeImplied(t);
  if (formatting(t)) handleFormattingStart(t, nid);
  if (t == Tag::Unknown || !noReconstruct(t)) reconstruct();
  stats_.work += 2 * stack_.size() + aliveFmts_;
  if (t == Tag::Svg || t == Tag::Math) {
    if (!selfClosing) push(nid, true, name);
    return Start::Foreign;
  }
  if (parsedVoid(t)) return Start::Void;
  if (closeAtOnce) return Start::ClosedAtOnce;
  push(nid, false, name);
  if (formatting(t)) addFmt(nid, false, attributesHash);
  if (marker(t)) addFmt(nid, true);
  return Start::Opened;
}

void TreeModel::endTag(std::uint32_t nid) {
  Tag t = tagOf(nid);
  stats_.work += 3 * stack_.size();  // scope checks walk the stack, some of them twice
  if (nid == kOtherId || t == Tag::Html || t == Tag::Body || t == Tag::Head) return;
  if (inForeign()) {
    if (inScope(nid, {})) popTo(last_[nid]);
    return;
  }
  if (formatting(t) && handleFormattingEnd(nid)) return;
  std::int32_t target = -1;
  switch (t) {
    case Tag::P:
      if (inScope(nid, {Tag::Button})) target = last_[nid];
      break;
    case Tag::Li:
      if (inScope(nid, {Tag::Ol, Tag::Ul})) target = last_[nid];
      break;
    case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
      target = std::max({lastOf(Tag::H1), lastOf(Tag::H2), lastOf(Tag::H3), lastOf(Tag::H4),
                         lastOf(Tag::H5), lastOf(Tag::H6)});
      if (target <= lastBoundary_) target = -1;
      break;
    case Tag::Td: case Tag::Th: case Tag::Tr: case Tag::Tbody: case Tag::Thead: case Tag::Tfoot:
    case Tag::Table: case Tag::Caption: case Tag::Colgroup:
      if (last_[nid] >= std::max(lastOf(Tag::Table), lastOf(Tag::Template))) target = last_[nid];
      break;
    default:
      if (t != Tag::Unknown && (closesP(t) || special(t))) {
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
  if (t == Tag::Unknown) return;
  if (closesP(t) && inScope(idOf(Tag::P), {Tag::Button})) popTo(lastOf(Tag::P));
  // A new list item closes the open one unless a special element other than
  // address, div or p is in between.
  if (t == Tag::Li) {
    std::int32_t p = openBelowInline(idOf(Tag::Li), {Tag::Address, Tag::Div, Tag::P});
    if (p >= 0) popTo(p);
  }
  if (t == Tag::Dd || t == Tag::Dt) {
    std::int32_t p = std::max(openBelowInline(idOf(Tag::Dd), {Tag::Address, Tag::Div, Tag::P}),
                              openBelowInline(idOf(Tag::Dt), {Tag::Address, Tag::Div, Tag::P}));
    if (p >= 0) popTo(p);
  }
  if (t == Tag::Button && inScope(idOf(Tag::Button), {})) popTo(lastOf(Tag::Button));
  bool heading = oneOf(t, {Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6});
  if (heading && !stack_.empty() &&
      oneOf(tagOf(stack_.back().id), {Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6})) {
    popOne();
  }
  if ((t == Tag::Option || t == Tag::Optgroup) && !stack_.empty() &&
      stack_.back().id == idOf(Tag::Option)) {
    popOne();
  }
  std::int32_t table = std::max(lastOf(Tag::Table), lastOf(Tag::Template));
  auto closeInTable = [&](std::initializer_list<Tag> which) {
    std::int32_t p = -1;
    for (Tag w : which) p = std::max(p, lastOf(w));
    if (p > table) popTo(p);
  };
  if (t == Tag::Td || t == Tag::Th) closeInTable({Tag::Td, Tag::Th});
  if (t == Tag::Tr) closeInTable({Tag::Tr});
  if (t == Tag::Tbody || t == Tag::Thead || t == Tag::Tfoot) {
    closeInTable({Tag::Tbody, Tag::Thead, Tag::Tfoot});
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
  if (t != Tag::A && t != Tag::Nobr) return;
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
