// Internal to the zip module: minizip's file functions over memory, and the
// text of minizip's and zlib's result codes.
#pragma once

#include <minizip/ioapi.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace inkfold::zip {

// One in-memory "file". A reader's file reads view; a writer's file reads and
// writes buffer. Must stay at one address while minizip holds it.
struct MemoryFile {
  std::string_view view;  // read-only content (reader)
  std::string buffer;     // growing content (writer)
  bool writable = false;
  std::uint64_t pos = 0;
  bool failed = false;

  std::string_view content() const { return writable ? std::string_view(buffer) : view; }
};

// File functions whose opaque pointer is file; the name passed to open is ignored.
zlib_filefunc64_def memoryFileFunctions(MemoryFile* file);

// A short text for a minizip or zlib result code.
std::string resultText(int code);

}  // namespace inkfold::zip
