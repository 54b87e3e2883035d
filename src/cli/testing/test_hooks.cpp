/*
 * Turns environment variables into shorter time-outs and injected file faults. readTestHooks
 * parses them into a TestHooks value, shortenWaits applies the time-outs to an Env, and
 * HookedFileSystem copies the file settings when built, so changing the hooks afterwards has no
 * effect on it. Its write splits and delays the data when asked, and put counts the bytes against
 * the limit; apart from createTemp, the other operations go straight to the wrapped file system.
 */
#include "cli/testing/test_hooks.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstdlib>
#include <thread>

namespace inkfold::cli {

namespace {

// The variable's value as a decimal number in [min, max], or nothing.
std::optional<std::int64_t> number(const char* name, std::int64_t min, std::int64_t max) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars takes no leading space or plus sign, and the end check refuses leftovers such as
  // the "s" in "60s". Empty or overflowing text sets ec. A value outside the range is dropped, not
  // clamped: 60001 with a maximum of 60000 gives nothing.
  if (ec != std::errc() || end != text.data() + text.size() || n < min || n > max) return std::nullopt;
  return n;
}

}  // namespace

TestHooks readTestHooks() {
  TestHooks hooks;
  // shortenWaits takes the shorter of each of these and the program's own time-out.
  if (auto ms = number("INKFOLD_TEST_REQUEST_TIMEOUT_MS", 1, 60'000)) {
    hooks.requestTimeout = std::chrono::milliseconds(*ms);
  }
  if (auto ms = number("INKFOLD_TEST_PICTURE_DEADLINE_MS", 1, 180'000)) {
    hooks.pictureTime = std::chrono::milliseconds(*ms);
  }
  if (auto s = number("INKFOLD_TEST_LOW_SPEED_TIME_S", 1, 30)) hooks.lowSpeedTime = std::chrono::seconds(*s);
  hooks.diskFullAfter = number("INKFOLD_TEST_DISK_FULL_AFTER", 0, INT64_MAX);
  // With 1 as both bounds, "0" or "true" leaves the hook off.
  hooks.denyCreate = number("INKFOLD_TEST_DENY_CREATE", 1, 1).has_value();
  if (auto ms = number("INKFOLD_TEST_SLOW_WRITE_MS", 1, 60'000)) hooks.slowWrite = std::chrono::milliseconds(*ms);
  return hooks;
}

void shortenWaits(const TestHooks& hooks, env::Env& env) {
  env::Timeouts& t = env.timeouts;
  // std::min needs one type on both sides, so a hook's unit has to match that of the time-out it
  // shortens.
  if (hooks.requestTimeout) t.request = std::min(t.request, *hooks.requestTimeout);
  if (hooks.pictureTime) t.pictures = std::min(t.pictures, *hooks.pictureTime);
  if (hooks.lowSpeedTime) t.lowSpeed = std::min(t.lowSpeed, *hooks.lowSpeedTime);
}

// Keeps a reference to real, which must outlive this object.
HookedFileSystem::HookedFileSystem(save::FileSystem& real, const TestHooks& hooks)
    : real_(real), diskFullAfter_(hooks.diskFullAfter), denyCreate_(hooks.denyCreate), slowWrite_(hooks.slowWrite) {}

core::Result<void> HookedFileSystem::mkdirAll(const std::string& path, mode_t mode) {
  return real_.mkdirAll(path, mode);
}

core::Result<save::OpenFile> HookedFileSystem::createTemp(const std::string& dir, std::string_view pattern) {
  if (denyCreate_) return core::fail(save::osError("createtemp", dir + "/" + std::string(pattern), EACCES));
  return real_.createTemp(dir, pattern);
}

// The pause does not end early on a signal: a slow disk does not either.
core::Result<void> HookedFileSystem::write(const save::OpenFile& file, std::string_view bytes) {
  if (!slowWrite_) return put(file, bytes);
  // An odd size puts the extra byte in the second half: 5 bytes go as 2, then 3.
  const std::size_t half = bytes.size() / 2;
  INKFOLD_TRY_VOID(put(file, bytes.substr(0, half)));
  std::this_thread::sleep_for(*slowWrite_);
  return put(file, bytes.substr(half));
}

// With the disk-full hook, the bytes that still fit are written and the rest
// fails, as a real full disk does.
core::Result<void> HookedFileSystem::put(const save::OpenFile& file, std::string_view bytes) {
  if (diskFullAfter_) {
    // With a limit of 10 and 8 bytes written, 5 more find room for 2: those are written, written_
    // becomes 10 and ENOSPC is returned. The count runs across all files written through this
    // object and is never reset.
    std::int64_t room = std::max<std::int64_t>(0, *diskFullAfter_ - written_);
    if (static_cast<std::int64_t>(bytes.size()) > room) {
      INKFOLD_TRY_VOID(real_.write(file, bytes.substr(0, static_cast<std::size_t>(room))));
      written_ += room;
      return core::fail(save::osError("write", file.path, ENOSPC));
    }
  }
  INKFOLD_TRY_VOID(real_.write(file, bytes));
  written_ += static_cast<std::int64_t>(bytes.size());
  return core::ok();
}

core::Result<void> HookedFileSystem::fsync(const save::OpenFile& file) { return real_.fsync(file); }
core::Result<void> HookedFileSystem::close(const save::OpenFile& file) { return real_.close(file); }
core::Result<void> HookedFileSystem::chmod(const std::string& path, mode_t mode) { return real_.chmod(path, mode); }
core::Result<void> HookedFileSystem::rename(const std::string& from, const std::string& to) {
  return real_.rename(from, to);
}
core::Result<void> HookedFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
  return real_.renameNoReplace(from, to);
}
core::Result<void> HookedFileSystem::link(const std::string& from, const std::string& to) {
  return real_.link(from, to);
}
core::Result<void> HookedFileSystem::remove(const std::string& path) { return real_.remove(path); }

}  // namespace inkfold::cli
