// Telling a feed from another XML or HTML response by its media type and, for
// generic XML types, by the name of the root element at the document's start.
#include <array>

#include "feed/feed.h"
#include "text/ascii.h"
#include "text/mime.h"

namespace inkfold::feed {
namespace {

// Only this much of the body is looked at for the root element.
constexpr std::size_t kSniffBytes = 8 * 1024;

constexpr std::array<std::string_view, 7> kFeedTypes{
    "application/rss+xml", "application/atom+xml", "application/rdf+xml", "application/x-rss+xml",
    "application/x-atom+xml", "text/rss+xml", "text/atom+xml"};

bool isNameChar(char c) {
  return !text::isAsciiWhiteSpace(c) && c != '/' && c != '>' && c != '<' && c != '[' && c != '"' && c != '\'';
}

// The end of a document type declaration starting at i: its '>' outside
// quotes and the internal subset; npos when it does not end in s.
std::size_t doctypeEnd(std::string_view s, std::size_t i) {
  char quote = 0;
  bool subset = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      subset = true;
    } else if (c == ']') {
      subset = false;
    } else if (c == '>' && !subset) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The qualified name of the root element, "" when it is not found in s.
std::string_view rootName(std::string_view s) {
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  std::size_t i = 0;
  while (i < s.size()) {
    if (text::isAsciiWhiteSpace(s[i])) {
      ++i;
      continue;
    }
    std::string_view rest = s.substr(i);
    std::size_t end = std::string_view::npos;
    if (rest.starts_with("<?")) {
      end = s.find("?>", i + 2);
      if (end != std::string_view::npos) end += 1;
    } else if (rest.starts_with("<!--")) {
      end = s.find("-->", i + 4);
      if (end != std::string_view::npos) end += 2;
    } else if (text::startsWithNoCase(rest, "<!DOCTYPE")) {
      end = doctypeEnd(s, i + 9);
    } else if (rest.starts_with("<")) {
      std::size_t b = i + 1, e = b;
      while (e < s.size() && isNameChar(s[e])) ++e;
      return e < s.size() ? s.substr(b, e - b) : std::string_view();
    }
    if (end == std::string_view::npos) return {};
    i = end + 1;
  }
  return {};
}

std::string_view localName(std::string_view qname) {
  std::size_t colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

}  // namespace

bool IsFeed(std::string_view contentType, std::string_view body) {
  std::string type = text::mediaTypeOf(contentType);
  for (std::string_view t : kFeedTypes) {
    if (type == t) return true;
  }
  bool xml = type == "application/xml" || type == "text/xml" || type.ends_with("+xml");
  if (!xml) return false;
  std::string_view root = rootName(body.substr(0, kSniffBytes));
  std::string_view local = localName(root);
  return root == "rss" || local == "feed" || (local == "RDF" && local.size() < root.size());
}

}  // namespace inkfold::feed
