// Internal to the clean module: the passes of page preparation, run by
// Prepare and, for links, again by Content.
#pragma once

#include "html/node.h"
#include "url/url.h"

namespace inkfold::clean {

// Makes every href of a elements and src of img elements absolute against
// page, after turning a mail or phone link written as a path ("/x/mailto:a@b")
// back into a plain one. A value that does not parse stays as it was.
void resolveLinks(html::Node* root, const url::URL& page);

// Removes tracking pixels, unwraps links that hold only an image, hides each
// other image's best source in a placeholder src, and turns figure captions
// into paragraphs holding one italic run. doc owns root and the new nodes.
void prepareImages(html::Document& doc, html::Node* root, const url::URL& page);

}  // namespace inkfold::clean
