/*
 * Turns the address of a YouTube or Vimeo player frame into the video's watch address, and builds
 * the paragraph that links there. videoLink resolves the address against the page and takes the
 * path from the result, but prefers the host as it was written, because resolving lower-cases a
 * host and drops a default port. The two functions share no state.
 */
#include "clean/embeds.h"

#include <re2/re2.h>

namespace inkfold::clean {

namespace {

constexpr std::string_view kYouTubeWatchPrefix = "https://www.youtube.com/watch?v=";
constexpr std::string_view kVimeoPlayerHost = "player.vimeo.com";
constexpr std::string_view kVimeoWatchPrefix = "https://vimeo.com/";

const RE2& youTubeHost() {
  static const RE2 re(R"(^(?:www\.)?(?:youtube\.com|youtube-nocookie\.com)$)", RE2::Quiet);
  return re;
}
const RE2& youTubePath() {
  static const RE2 re("^/embed/([A-Za-z0-9_-]{6,})", RE2::Quiet);
  return re;
}
const RE2& vimeoPath() {
  static const RE2 re("^/video/([0-9]+)", RE2::Quiet);
  return re;
}

bool isSlash(char c) { return c == '/' || c == '\\'; }

// The host (with its port) as the address writes it, when the address has
// an authority of its own ("scheme://host/..." or "//host/..."); nullopt for
// addresses that take their host from the base. Tabs and line feeds are
// dropped and the ends trimmed first, as the address parser does.
std::optional<std::string> writtenHost(std::string_view embed) {
  std::string s;
  for (char c : embed) {
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  }
  std::string_view v = s;
  while (!v.empty() && static_cast<unsigned char>(v.front()) <= 0x20) v.remove_prefix(1);
  if (std::string scheme = url::SchemeOf(v); !scheme.empty()) v.remove_prefix(scheme.size() + 1);
  if (v.size() < 2 || !isSlash(v[0]) || !isSlash(v[1])) return std::nullopt;
  v.remove_prefix(2);
  std::size_t end = v.find_first_of("/\\?#");
  std::string_view authority = v.substr(0, end);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  while (!authority.empty() && static_cast<unsigned char>(authority.back()) <= 0x20) authority.remove_suffix(1);
  return std::string(authority);
}

}  // namespace

std::optional<std::string> videoLink(std::string_view embed, const url::URL& page) {
  auto resolved = url::Resolve(page, embed);
  if (!resolved) return std::nullopt;
  std::string host = writtenHost(embed).value_or(resolved->Host());
  std::string path = resolved->Pathname();
  std::string id;
  if (RE2::FullMatch(host, youTubeHost())) {
    // The pattern is tied to the start of the path only: "/embed/abcdef/x" gives the id "abcdef",
    // while "/embed/abc" is too short and gives no link.
    if (!RE2::PartialMatch(path, youTubePath(), &id)) return std::nullopt;
    return std::string(kYouTubeWatchPrefix) + id;
  }
  if (host == kVimeoPlayerHost) {
    if (!RE2::PartialMatch(path, vimeoPath(), &id)) return std::nullopt;
    return std::string(kVimeoWatchPrefix) + id;
  }
  return std::nullopt;
}

html::Node* videoParagraph(html::Document& doc, std::string_view watch, std::string_view label) {
  html::Node* p = doc.createElement(html::Tag::kP);
  html::setAttr(p, kVideoAttr, "");
  p->appendChild(doc.createText("\u25B6 Video: "));
  html::Node* a = doc.createElement(html::Tag::kA);
  html::setAttr(a, "href", watch);
  a->appendChild(doc.createText(label));
  p->appendChild(a);
  return p;
}

}  // namespace inkfold::clean
