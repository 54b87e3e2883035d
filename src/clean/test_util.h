// Test helpers of the clean module: small fragments in, markup out.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "clean/picture_source.h"
#include "clean/tree.h"
#include "html/parse.h"
#include "url/url.h"

namespace inkfold::clean::testing {

// The address every test page has.
inline const url::URL& page() {
  static const url::URL u = *url::Parse("https://example.com/news/story.html");
  return u;
}

// A body element holding markup parsed as a fragment.
struct Fragment {
  html::Document doc;
  html::Node* body = nullptr;
};

inline Fragment fragment(std::string_view markup) {
  Fragment f;
  f.body = f.doc.createElement(html::Tag::kBody);
  auto nodes = html::parseFragment(markup, f.doc);
  EXPECT_TRUE(nodes) << nodes.error().message();
  if (nodes) {
    for (html::Node* n : *nodes) f.body->appendChild(n);
  }
  return f;
}

// The markup of n's children.
inline std::string inner(const html::Node* n) {
  auto out = renderChildren(n);
  EXPECT_TRUE(out) << out.error().message();
  return out ? *out : "<failed>";
}

// s with every "[[source]]" replaced by the placeholder address of source.
inline std::string placeholders(std::string_view s) {
  std::string out;
  while (true) {
    std::size_t open = s.find("[[");
    if (open == std::string_view::npos) break;
    std::size_t close = s.find("]]", open);
    out.append(s.substr(0, open));
    out += protectSrc(s.substr(open + 2, close - open - 2));
    s.remove_prefix(close + 2);
  }
  out.append(s);
  return out;
}

}  // namespace inkfold::clean::testing
