// Internal to the clean module: content that a page rendered on the server
// in a stream sends after the page shell. Each slow part comes at the end of
// the body in a hidden container (<div hidden id="S:1">), and an inline
// script moves it into place: over a placeholder (<template id="P:1">), or
// over a loading fallback that comments mark (<!--$?--><template id="B:0">
// … <!--/$-->). A reader without scripts keeps the fallbacks and never shows
// the content, so page preparation makes the moves itself.
#pragma once

#include "html/node.h"

namespace inkfold::clean {

// Moves every streamed part below root into its place, as the page's own
// scripts would: in the order their "$RS(segment, placeholder)" and
// "$RC(boundary, segment)" calls give ("$RR(boundary, segment, sheets)" being
// "$RC" once style sheets have loaded), or, on a page saved without its
// scripts, a part S:n over placeholder P:n and the remaining parts over the
// boundaries in the order of their numbers (by equal numbers when the counts
// differ). A moved part's container goes; a boundary's fallback goes with
// its placeholder when its marking comments are there. Parts with no place
// stay hidden where they are.
void placeStreamedParts(html::Node* root);

}  // namespace inkfold::clean
