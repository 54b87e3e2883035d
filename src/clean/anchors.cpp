// Targets are found before sanitizing, while the page's own ids are still
// there; the sanitizer then keeps only ids of the chapter's form, and the
// structural passes may still remove a target (an empty paragraph), so the
// links are settled once all passes have run.
#include "clean/anchors.h"

#include <optional>
#include <unordered_set>
#include <vector>

#include "clean/tree.h"
#include "text/ascii.h"
#include "text/space.h"

namespace inkfold::clean {

namespace {

// A fragment without the fragment: the address of the document itself.
std::string documentOf(url::URL u) {
  u.fragment.reset();
  return u.Href();
}

// The address of a link to a fragment of the page (here is the page's
// documentOf); nullopt for a link to another document or without a fragment.
std::optional<url::URL> fragmentLink(std::string_view href, const url::URL& page, const std::string& here) {
  auto u = url::Resolve(page, text::trimSpace(href));
  if (!u || !u->fragment || u->fragment->empty() || documentOf(*u) != here) return std::nullopt;
  return std::move(*u);
}

// How a link to name would write it: "#café" arrives as "caf%C3%A9".
std::string canonicalFragment(std::string_view name, const url::URL& page) {
  auto u = url::Resolve(page, "#" + std::string(name));
  return u && u->fragment ? *u->fragment : "";
}

bool isIdChar(char c) { return text::isAsciiLetter(c) || text::isAsciiDigit(c) || c == '-' || c == '_'; }

// A chapter id made from a page's name, not yet in used (then added to it).
std::string newId(std::string_view name, std::unordered_set<std::string>& used) {
  // Room for a "-NNNN" that tells repeats apart.
  constexpr std::size_t kBaseMax = kFragmentIdMax - 12;
  std::string base;
  for (char c : name.substr(0, kBaseMax)) base += isIdChar(c) ? c : '-';
  if (base.empty() || !text::isAsciiLetter(base.front())) base.insert(0, "n");
  base = base.substr(0, kBaseMax);
  std::string id = isChapterId(name) ? std::string(name) : base;
  for (std::size_t k = 2; used.contains(id); ++k) id = base + "-" + std::to_string(k);
  used.insert(id);
  return id;
}

// A link to a fragment of the page, and that fragment.
struct FragmentLink {
  html::Node* link;
  std::string fragment;
  std::string address;  // the link's whole address, as resolved
};

// The links below root that ask for a fragment of the page.
std::vector<FragmentLink> fragmentLinks(html::Node* root, const url::URL& page, const std::string& here) {
  std::vector<FragmentLink> links;
  html::walk(root, [&](html::Node* n) {
    if (!n->is(html::Tag::kA)) return;
    if (auto u = fragmentLink(html::attr(n, "href"), page, here)) links.push_back({n, *u->fragment, u->Href()});
  });
  return links;
}

// Fragment → the element it names below root, for the fragments in wanted:
// an id comes before an a's name, and the first element before later ones.
std::unordered_map<std::string, html::Node*> findTargets(html::Node* root, const url::URL& page,
                                                         const std::unordered_set<std::string>& wanted) {
  std::unordered_map<std::string, html::Node*> byId, byName;
  html::walk(root, [&](html::Node* n) {
    if (std::string_view id = html::attr(n, "id"); !id.empty()) {
      if (std::string f = canonicalFragment(id, page); wanted.contains(f)) byId.emplace(f, n);
    }
    if (std::string_view name = html::attr(n, "name"); n->is(html::Tag::kA) && !name.empty()) {
      if (std::string f = canonicalFragment(name, page); wanted.contains(f)) byName.emplace(f, n);
    }
  });
  for (auto& [fragment, n] : byName) byId.emplace(fragment, n);
  return byId;
}

}  // namespace

bool isChapterId(std::string_view id) {
  if (id.empty() || id.size() > kFragmentIdMax || !text::isAsciiLetter(id.front())) return false;
  for (char c : id) {
    if (!isIdChar(c)) return false;
  }
  return true;
}

FragmentTargets markFragmentTargets(html::Node* root, const url::URL& page) {
  const std::string here = documentOf(page);
  std::vector<FragmentLink> links = fragmentLinks(root, page, here);
  std::unordered_set<std::string> wanted;
  for (const FragmentLink& l : links) wanted.insert(l.fragment);
  std::unordered_map<std::string, html::Node*> targets;
  if (!wanted.empty()) targets = findTargets(root, page, wanted);

  // Every id and name goes; the targets get theirs back in the chapter's form.
  std::unordered_map<const html::Node*, std::string> names;
  html::walk(root, [&](html::Node* n) {
    std::string name(html::attr(n, "id"));
    if (name.empty() && n->is(html::Tag::kA)) name = html::attr(n, "name");
    if (!name.empty()) names.emplace(n, std::move(name));
    html::removeAttr(n, "id");
    if (n->is(html::Tag::kA)) html::removeAttr(n, "name");
  });

  FragmentTargets out;
  std::unordered_map<const html::Node*, std::string> ids;
  std::unordered_set<std::string> used;
  for (const FragmentLink& l : links) {
    auto target = targets.find(l.fragment);
    if (target == targets.end()) continue;
    auto [it, added] = ids.emplace(target->second, "");
    if (added) {
      it->second = newId(names[target->second], used);
      html::setAttr(target->second, "id", it->second);
      out.original.emplace(it->second, l.address);
    }
    html::setAttr(l.link, "href", here + "#" + it->second);
  }
  return out;
}

void linkFragments(html::Node* root, const url::URL& page, const FragmentTargets& targets) {
  if (targets.original.empty()) {
    html::walk(root, [](html::Node* n) { html::removeAttr(n, "id"); });
    return;
  }
  const std::string here = documentOf(page);
  std::unordered_set<std::string> present, pointed;
  html::walk(root, [&](html::Node* n) {
    std::string id(html::attr(n, "id"));
    if (id.empty()) return;
    if (!targets.original.contains(id) || !present.insert(id).second) html::removeAttr(n, "id");
  });
  html::walk(root, [&](html::Node* n) {
    if (!n->is(html::Tag::kA)) return;
    auto u = fragmentLink(html::attr(n, "href"), page, here);
    if (!u) return;
    const std::string& fragment = *u->fragment;
    auto original = targets.original.find(fragment);
    if (original == targets.original.end()) return;
    if (present.contains(fragment)) {
      html::setAttr(n, "href", "#" + fragment);
      pointed.insert(fragment);
    } else {
      html::setAttr(n, "href", original->second);
    }
  });
  html::walk(root, [&](html::Node* n) {
    if (std::string_view id = html::attr(n, "id"); !id.empty() && !pointed.contains(std::string(id))) {
      html::removeAttr(n, "id");
    }
  });
}

}  // namespace inkfold::clean
