// Page preparation runs before extraction. Each pass collects the elements
// it changes with one walk and changes them afterwards. Questions such as
// "does this element hold an image" are answered from Holders filled during
// the same walk, so the passes stay linear however deep the page nests.
#include "clean/prepare.h"

#include <re2/re2.h>

#include <unordered_set>
#include <vector>

#include "clean/clean.h"
#include "clean/embeds.h"
#include "clean/inline_svg.h"
#include "clean/picture_source.h"
#include "clean/streamed.h"
#include "clean/tree.h"
#include "html/parse.h"
#include "text/ascii.h"
#include "text/space.h"

namespace inkfold::clean {

namespace {

const RE2& mailPath() {
  static const RE2 re("/((?:mailto|tel):.*)$", RE2::Quiet);
  return re;
}

void resolveAttrs(html::Node* el, std::string_view key, const url::URL& page) {
  for (html::Attribute& a : el->attrs()) {
    if (a.key != key) continue;
    std::string value = a.value;
    if (key == "href") RE2::PartialMatch(a.value, mailPath(), &value);
    if (auto u = url::Resolve(page, value)) a.value = u->Href();
  }
}

// What prepareImages works on, each list in document order.
struct ImageLists {
  std::vector<html::Node*> imageLinks, captions, pixels, images;
  Holders holdsBlock;  // elements with a block element below them
};

bool isBlockTag(const html::Node* n) {
  return isOneOf(n, html::Tag::kP, html::Tag::kUl, html::Tag::kOl, html::Tag::kDiv, html::Tag::kBlockquote,
                 html::Tag::kSection, html::Tag::kFigure, html::Tag::kTable);
}

void collectImages(html::Node* root, ImageLists& lists) {
  std::vector<html::Node*> links;
  Holders holdsImg, holdsText;
  forEachNode(root, [&](html::Node* n) {
    if (n->isText()) {
      if (!text::isBlank(n->data())) holdsText.add(n);
    } else if (n->is(html::Tag::kA)) {
      links.push_back(n);
    } else if (n->is(html::Tag::kFigcaption)) {
      lists.captions.push_back(n);
    } else if (n->is(html::Tag::kImg)) {
      holdsImg.add(n);
      (isTrackingPixel(n) ? lists.pixels : lists.images).push_back(n);
    }
    if (isBlockTag(n)) lists.holdsBlock.add(n);
    return true;
  });
  for (html::Node* a : links) {
    if (holdsImg.holds(a) && !holdsText.holds(a)) lists.imageLinks.push_back(a);
  }
}

// Puts the width and height an inline style gives a picture into its
// attributes, which extraction keeps (it drops styles).
void carrySize(html::Node* img) {
  DeclaredSize size = declaredSize(img);
  if (size.width != 0) html::setAttr(img, "width", std::to_string(size.width));
  if (size.height != 0) html::setAttr(img, "height", std::to_string(size.height));
}

void protectImage(html::Node* img, const url::URL& page) {
  if (!html::attr(img, "style").empty()) carrySize(img);
  std::string source = bestSource(img);
  if (source.empty()) return;
  if (!source.starts_with("data:")) {
    auto u = url::Resolve(page, source);
    if (!u) return;
    source = u->Href();
  }
  html::setAttr(img, "src", protectSrc(source));
}

void captionToParagraph(html::Document& doc, html::Node* caption, bool block) {
  html::Node* i = doc.createElement(html::Tag::kI);
  if (block) {
    std::string flat = spacedText(caption);
    while (html::Node* c = caption->firstChild()) caption->removeChild(c);
    i->appendChild(doc.createText(flat));
  } else {
    moveChildren(caption, i);
  }
  caption->rename("p");
  caption->attrs().clear();
  caption->appendChild(i);
}

void rewriteCaptions(html::Document& doc, const ImageLists& lists) {
  // Captions inside a caption that is flattened to text leave the tree with
  // its children; skipping them keeps the work linear.
  std::unordered_set<const html::Node*> gone;
  for (html::Node* caption : lists.captions) {
    if (gone.contains(caption)) continue;
    bool block = lists.holdsBlock.holds(caption);
    if (block) {
      forEachNode(caption, [&gone, caption](const html::Node* n) {
        if (n != caption && n->is(html::Tag::kFigcaption)) gone.insert(n);
        return true;
      });
    }
    captionToParagraph(doc, caption, block);
  }
}

// The pictures of a noscript's markup, parsed into doc: its img elements
// that are no tracking pixels, each with its picture element when it has
// one; empty when the markup holds none or does not parse.
std::vector<html::Node*> noscriptPictures(html::Document& doc, const html::Node* noscript) {
  std::string markup = html::text(noscript);
  if (text::lowerAscii(markup).find("<img") == std::string::npos) return {};
  auto nodes = html::parseFragment(markup, doc);
  if (!nodes) return {};
  std::vector<html::Node*> pictures;
  for (html::Node* top : *nodes) {
    forEachNode(top, [&pictures](html::Node* n) {
      if (n->is(html::Tag::kImg)) {
        html::Node* holder = n->parent() != nullptr && n->parent()->is(html::Tag::kPicture) ? n->parent() : n;
        if (!isTrackingPixel(n) && (pictures.empty() || pictures.back() != holder)) pictures.push_back(holder);
        return false;
      }
      return true;
    });
  }
  return pictures;
}

// The img just before a noscript (blank text and comments between them
// aside), on its own or in a picture element; nullptr when there is none.
html::Node* imageBefore(html::Node* noscript) {
  html::Node* prev = noscript->prevSibling();
  while (prev != nullptr && !prev->isElement()) {
    if (prev->isText() && !text::isBlank(prev->data())) return nullptr;
    prev = prev->prevSibling();
  }
  if (prev == nullptr || prev->is(html::Tag::kImg)) return prev;
  if (!prev->is(html::Tag::kPicture)) return nullptr;
  for (html::Node* c = prev->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->is(html::Tag::kImg)) return c;
  }
  return nullptr;
}

// An img that shows nothing until a script fills it in from elsewhere: no
// lazy-loading source of its own, and no src or an inline one (a blank GIF).
bool isPlaceholder(const html::Node* img) {
  std::string_view src = text::trimSpace(html::attr(img, "src"));
  return lazySource(img).empty() && (src.empty() || text::lowerAscii(src.substr(0, 5)) == "data:");
}

// Takes the pictures out of a noscript fallback, one picture for each pair
// of an img and its fallback: next to a placeholder, the noscript's pictures
// take the placeholder's place; next to an img that shows its picture (or
// loads it lazily from its own attributes) the noscript only repeats it and
// stays, for extraction to drop; alone, its pictures take its own place.
void revealNoscript(html::Document& doc, html::Node* noscript) {
  html::Node* before = imageBefore(noscript);
  if (before != nullptr && !isPlaceholder(before)) return;
  std::vector<html::Node*> pictures = noscriptPictures(doc, noscript);
  if (pictures.empty()) return;
  html::Node* replaced = noscript;
  if (before != nullptr) {
    // The placeholder's alt text serves a fallback that has none.
    std::string_view alt = html::attr(before, "alt");
    if (pictures.front()->is(html::Tag::kImg) && !html::hasAttr(pictures.front(), "alt") && !alt.empty()) {
      html::setAttr(pictures.front(), "alt", alt);
    }
    replaced = before->parent()->is(html::Tag::kPicture) ? before->parent() : before;
  }
  for (html::Node* picture : pictures) replaced->parent()->insertBefore(picture, replaced);
  replaced->detach();
  noscript->detach();
}

void revealNoscripts(html::Document& doc, html::Node* root) {
  std::vector<html::Node*> noscripts;
  html::walk(root, [&noscripts](html::Node* n) {
    if (n->is(html::Tag::kNoscript)) noscripts.push_back(n);
  });
  for (html::Node* noscript : noscripts) {
    if (noscript->parent() != nullptr) revealNoscript(doc, noscript);
  }
}

void replaceVideoFrames(html::Document& doc, html::Node* root, const url::URL& page) {
  std::vector<html::Node*> frames;
  html::walk(root, [&frames](html::Node* n) {
    if (n->is(html::Tag::kIframe)) frames.push_back(n);
  });
  for (html::Node* frame : frames) {
    auto watch = videoLink(html::attr(frame, "src"), page);
    html::Node* parent = frame->parent();
    if (!watch || parent == nullptr) continue;
    std::string label(text::trimSpace(html::attr(frame, "title")));
    if (label.empty()) label = *watch;
    parent->insertBefore(videoParagraph(doc, *watch, label), frame);
    parent->removeChild(frame);
  }
}

}  // namespace

void resolveLinks(html::Node* root, const url::URL& page) {
  std::vector<html::Node*> found;
  html::walk(root, [&found](html::Node* n) {
    if (isOneOf(n, html::Tag::kA, html::Tag::kImg)) found.push_back(n);
  });
  for (html::Node* n : found) resolveAttrs(n, n->is(html::Tag::kA) ? "href" : "src", page);
}

void prepareImages(html::Document& doc, html::Node* root, const url::URL& page) {
  ImageLists lists;
  collectImages(root, lists);
  for (html::Node* pixel : lists.pixels) pixel->detach();
  for (html::Node* link : lists.imageLinks) unwrap(link);
  for (html::Node* img : lists.images) protectImage(img, page);
  rewriteCaptions(doc, lists);
}

void Prepare(html::Document& doc, const url::URL& page) {
  placeStreamedParts(doc.root());
  resolveLinks(doc.root(), page);
  if (html::Node* body = doc.body()) revealNoscripts(doc, body);
  svgsToPictures(doc, doc.root());
  prepareImages(doc, doc.root(), page);
  replaceVideoFrames(doc, doc.root(), page);
}

}  // namespace inkfold::clean
