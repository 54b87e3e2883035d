// Lexical path helpers of the saver: they look only at the text, never at
// the file system. Only "/" separates elements.
#pragma once

#include <string>
#include <string_view>

namespace inkfold::save {

// path without "." or ".." elements and without doubled or trailing "/";
// ".." above the root stays at the root, "" becomes ".".
std::string cleanPath(std::string_view path);

// The folder part of path, lexically: "a/b" → "a", "a/b/" → "a", "/a" → "/",
// "a" → ".". It is never longer than path, and "." and "/" are their own parents.
std::string parentFolder(std::string_view path);

}  // namespace inkfold::save
