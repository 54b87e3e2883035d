// Internal to the clean module: links to a place on the article's own page
// (note numbers, their way back, a list of sections). Those whose target the
// chapter keeps become links inside the chapter; the rest keep the page's
// address.
#pragma once

#include <string>
#include <unordered_map>

#include "html/node.h"
#include "url/url.h"

namespace inkfold::clean {

// The ids markFragmentTargets gave, each with the address its links had
// before (the page's address and the fragment as the page wrote it).
struct FragmentTargets {
  std::unordered_map<std::string, std::string> original;
};

// True for an id a chapter may carry: an ASCII letter, then letters, digits,
// '-' and '_', kFragmentIdMax bytes at most. Such a name is a valid XML ID and
// cannot be mistaken for the numbered ids later stages add ("kobo.1.2").
bool isChapterId(std::string_view id);
inline constexpr std::size_t kFragmentIdMax = 64;

// Finds, below root, the links to a fragment of page (written "#fn1" or as
// the page's address and "#fn1") whose target (the first element with that
// id, else the first a with that name) is below root too. Each such target
// gets one id that isChapterId accepts, its original when that is one, and
// unique; its links point at page with that id as fragment. Every other id,
// and every a's name, is removed. Changes root's elements in place.
FragmentTargets markFragmentTargets(html::Node* root, const url::URL& page);

// After cleaning: each link to page with a fragment of targets points at
// "#" + that id when an element below root still carries it, else at the
// original address again. Ids outside targets, repeats of an id, and ids no
// link points at any longer are removed.
void linkFragments(html::Node* root, const url::URL& page, const FragmentTargets& targets);

}  // namespace inkfold::clean
