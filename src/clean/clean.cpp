/*
 * Turns an article's subtree into a separate, cleaned chapter body, and writes such a body out as
 * checked XHTML. Content first changes the page's own tree in place, then passes it through text:
 * it is rendered, sanitized and parsed into a new document, on which the remaining passes work in
 * a fixed order. A failure while rendering, sanitizing or parsing ends it early with that error.
 */
#include "clean/clean.h"

#include <vector>

#include "clean/anchors.h"
#include "clean/furniture.h"
#include "clean/prepare.h"
#include "clean/sanitize.h"
#include "clean/picture_source.h"
#include "clean/tidy.h"
#include "clean/tree.h"
#include "core/format.h"
#include "html/parse.h"
#include "xml/check.h"

namespace inkfold::clean {

namespace {

// Gives every img below root back the source Prepare hid in its src.
void restoreImageSources(html::Node* root) {
  std::vector<html::Node*> images;
  html::walk(root, [&images](html::Node* n) {
    if (n->isElement() && n->name() == "img") images.push_back(n);
  });
  for (html::Node* img : images) {
    for (html::Attribute& a : img->attrs()) {
      if (a.key == "src") a.value = restoreSrc(a.value);
    }
  }
}

}  // namespace

core::Result<Tree> Content(html::Node* root, const url::URL& page) {
  restoreImageSources(root);
  // The result holds only strings, no nodes, so it stays usable after the switch from root to the
  // newly parsed tree.
  FragmentTargets targets = markFragmentTargets(root, page);
  INKFOLD_TRY(std::string markup, renderChildren(root));
  INKFOLD_TRY(std::string safe, sanitize(markup));
  Tree tree;
  tree.body = tree.doc.createElement(html::Tag::kBody);
  INKFOLD_TRY(std::vector<html::Node*> nodes, html::parseFragment(safe, tree.doc));
  for (html::Node* n : nodes) tree.body->appendChild(n);
  resolveLinks(tree.body, page);
  removeShareButtons(tree.doc, tree.body, page);
  unnestBlocks(tree.doc, tree.body);
  restoreCodeBlocks(tree.doc, tree.body);
  sizeInlinePictures(tree.body);
  buildFigures(tree.doc, tree.body);
  shiftHeadings(tree.body);
  removeEmpty(tree.body);
  orderTableParts(tree.doc, tree.body);
  repairDefinitionLists(tree.body);
  linkFragments(tree.body, page, targets);
  return tree;
}

core::Result<std::string> Render(const html::Node* root) {
  INKFOLD_TRY(std::string markup, renderChildren(root));
  // The markup may have several top-level nodes or bare text, while a well-formed document needs a
  // single root, hence the div, which is not part of the result.
  if (auto ok = WellFormed("<div>" + markup + "</div>"); !ok) {
    return core::fail(core::errorf("cleaned content is not well-formed XHTML: %w", {ok.error()}));
  }
  return markup;
}

core::Result<void> WellFormed(std::string_view text) { return xml::WellFormed(text); }

}  // namespace inkfold::clean
