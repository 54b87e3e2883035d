/*
 * Normalises paths and finds their parent folder by scanning the text alone, so a symbolic link
 * before ".." is not followed.
 */
#include "save/paths.h"

#include <vector>

namespace inkfold::save {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view elem = path.substr(start, end - start);
    if (elem == "..") {
      // ".." removes the name before it; with none left it is kept in a relative path and dropped
      // at the root: "a/../../b" gives "../b", "/../b" gives "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }
    } else if (!elem.empty() && elem != ".") {
      parts.push_back(elem);
    }
    start = end + 1;
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out.append(parts[i]);
  }
  return out.empty() ? "." : out;
}

std::string parentFolder(std::string_view path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return path.empty() ? "." : "/";
  std::size_t slash = path.rfind('/', end);
  if (slash == std::string_view::npos) return ".";
  // Skips doubled slashes before the last name: "a//b/" gives "a", while "//b" leaves nothing and
  // gives "/".
  std::size_t last = path.find_last_not_of('/', slash);
  return last == std::string_view::npos ? "/" : std::string(path.substr(0, last + 1));
}

}  // namespace inkfold::save
