// Test hooks of the whole program: environment variables that only the tests
// of the built binary set, read once by the process entry. A hook can only
// shorten a wait or make a file operation fail; none lengthens a wait, lifts a
// limit or skips a check. They are deliberately left out of the usage text.
//
//   INKFOLD_TEST_REQUEST_TIMEOUT_MS=<n>  each HTTP request's overall time-out
//       is n milliseconds (1 or more) when that is shorter than the fixed 60 s.
//   INKFOLD_TEST_DISK_FULL_AFTER=<n>  writing the book fails with ENOSPC ("No
//       space left on device") once n bytes (0 or more) have been written.
//   INKFOLD_TEST_DENY_CREATE=1  creating the temporary file while saving
//       fails with EACCES ("Permission denied"), as in a folder the user may
//       not write to.
//
// A value that is not a plain decimal number in range leaves its hook off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/pipeline.h"
#include "save/file_system.h"

namespace inkfold::cli {

struct TestHooks {
  pipeline::TestHooks pipeline;
  std::optional<std::int64_t> diskFullAfter;
  bool denyCreate = false;
};

// The hooks set in the process's environment; all off when none is set.
TestHooks readTestHooks();

// Forwards every operation to a real file system, except the failures the
// hooks inject. Not safe for concurrent use (saving is single-threaded).
class HookedFileSystem final : public save::FileSystem {
 public:
  HookedFileSystem(save::FileSystem& real, const TestHooks& hooks);

  core::Result<void> mkdirAll(const std::string& path, mode_t mode) override;
  core::Result<save::OpenFile> createTemp(const std::string& dir, std::string_view pattern) override;
  core::Result<void> write(const save::OpenFile& file, std::string_view bytes) override;
  core::Result<void> fsync(const save::OpenFile& file) override;
  core::Result<void> close(const save::OpenFile& file) override;
  core::Result<void> chmod(const std::string& path, mode_t mode) override;
  core::Result<void> rename(const std::string& from, const std::string& to) override;
  core::Result<void> renameNoReplace(const std::string& from, const std::string& to) override;
  core::Result<void> link(const std::string& from, const std::string& to) override;
  core::Result<void> remove(const std::string& path) override;

 private:
  save::FileSystem& real_;
  std::optional<std::int64_t> diskFullAfter_;
  bool denyCreate_;
  std::int64_t written_ = 0;
};

}  // namespace inkfold::cli
