// Test-only: a temporary folder for a test's files, removed with everything
// in it when the test is done. Included only by tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace inkfold::core::testing {

// A new empty folder below the system's temporary folder, named after prefix
// with a unique ending; removed, with all it holds, on destruction. Throws
// std::runtime_error when it cannot be made, which fails the test.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "inkfold-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder " + pattern);
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of rel inside the folder, as text.
  std::string at(std::string_view rel) const { return (path_ / rel).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace inkfold::core::testing
