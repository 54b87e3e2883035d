// Test hooks of the whole program: environment variables that only the tests
// of the built program set, read by the test build's entry (inkfold-testing)
// and never by the program itself. A hook can only shorten a wait or make a
// file operation fail or slow, as a failing or slow disk would; none
// lengthens a wait of the program's own, lifts a limit or skips a check.
//
//   INKFOLD_TEST_REQUEST_TIMEOUT_MS=<n>  each HTTP request's overall time-out
//       is n milliseconds (1 or more) when that is shorter than the fixed 60 s.
//   INKFOLD_TEST_PICTURE_DEADLINE_MS=<n>  the article's pictures get n
//       milliseconds (1 or more) in all when that is shorter than the fixed 3 minutes.
//   INKFOLD_TEST_LOW_SPEED_TIME_S=<n>  a picture download is given up after
//       n seconds (1 or more) under 1 KB/s when that is shorter than the fixed 30 s.
//   INKFOLD_TEST_DISK_FULL_AFTER=<n>  writing the book fails with ENOSPC ("No
//       space left on device") once n bytes (0 or more) have been written.
//   INKFOLD_TEST_DENY_CREATE=1  creating the temporary file while saving
//       fails with EACCES ("Permission denied"), as in a folder the user may
//       not write to.
//   INKFOLD_TEST_SLOW_WRITE_MS=<n>  each write of the book puts its first half
//       in the file, pauses n milliseconds (1 to 60,000), then writes the
//       rest, so that a test can act while the book is half written.
//
// A value that is not a plain decimal number in range leaves its hook off.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "env/env.h"
#include "save/file_system.h"

namespace inkfold::cli {

struct TestHooks {
  std::optional<std::chrono::milliseconds> requestTimeout;
  std::optional<std::chrono::milliseconds> pictureTime;
  std::optional<std::chrono::seconds> lowSpeedTime;
  std::optional<std::int64_t> diskFullAfter;
  bool denyCreate = false;
  std::optional<std::chrono::milliseconds> slowWrite;
};

// The hooks set in the process's environment; all off when none is set.
TestHooks readTestHooks();

// Sets each time-out of env that a hook gives to the hook's value, when
// that is shorter; a hook never lengthens a time-out.
void shortenWaits(const TestHooks& hooks, env::Env& env);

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
  // Writes bytes, failing with ENOSPC at the disk-full hook's limit.
  core::Result<void> put(const save::OpenFile& file, std::string_view bytes);

  save::FileSystem& real_;
  std::optional<std::int64_t> diskFullAfter_;
  bool denyCreate_;
  std::optional<std::chrono::milliseconds> slowWrite_;
  std::int64_t written_ = 0;
};

}  // namespace inkfold::cli
