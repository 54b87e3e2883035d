/*
 * Reads archives held in memory by handing minizip a set of file functions over the caller's
 * bytes. Opening walks the central directory once and keeps each entry's description together with
 * its position, so a later read can jump straight to an entry by index. Both ways of reading share
 * the same path: check the entry, seek and open it, pull chunks under a limit, then close it. The
 * minizip handle has one current entry at a time, so each read closes its entry before the next
 * one starts.
 */
#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>

#include "core/format.h"
#include "zip/memory_file.h"
#include "zip/zip.h"

namespace inkfold::zip {

struct UnzipClose {
  void operator()(unzFile f) const noexcept { unzClose(f); }
};

// Members are destroyed in reverse order, so handle closes while file, which unzClose still works
// through, is alive. The state lives on the heap so that moving a Reader leaves file at its
// address. entries[i] and positions[i] describe the same entry.
struct ReaderState {
  MemoryFile file;  // minizip keeps a pointer to it
  std::unique_ptr<void, UnzipClose> handle;
  std::vector<Entry> entries;
  std::vector<unz64_file_pos> positions;
};

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// Deflate cannot expand data by more than about 1032 to 1.
constexpr std::uint64_t kMaxRatio = 1032;

core::Error zipError(std::string_view what, int code) {
  return core::errorf("%s: %s", {what, resultText(code)});
}

// Closes the entry opened by unzOpenCurrentFile2 on every way out.
struct CurrentFile {
  unzFile handle;
  ~CurrentFile() {
    if (handle != nullptr) unzCloseCurrentFile(handle);
  }
  // Closes now and reports the CRC check's result.
  int close() {
    // minizip compares the CRC when the entry is closed, so a mismatch shows up only in this
    // return value.
    int rc = unzCloseCurrentFile(handle);
    // Clearing the handle keeps the destructor from closing the entry a second time.
    handle = nullptr;
    return rc;
  }
};

core::Result<Entry> currentEntry(unzFile handle) {
  unz_file_info64 info{};
  // The first call passes no buffers and learns the three lengths; the second fills strings sized
  // to fit them.
  int rc = unzGetCurrentFileInfo64(handle, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (rc != UNZ_OK) return core::fail(zipError("reading the zip directory", rc));
  Entry e;
  e.name.resize(info.size_filename);
  e.extra.resize(info.size_file_extra);
  e.comment.resize(info.size_file_comment);
  rc = unzGetCurrentFileInfo64(handle, &info, e.name.data(), static_cast<uLong>(e.name.size()), e.extra.data(),
                               static_cast<uLong>(e.extra.size()), e.comment.data(),
                               static_cast<uLong>(e.comment.size()));
  if (rc != UNZ_OK) return core::fail(zipError("reading the zip directory", rc));
  e.method = static_cast<std::uint16_t>(info.compression_method);
  e.flag = static_cast<std::uint16_t>(info.flag);
  e.versionMadeBy = static_cast<std::uint16_t>(info.version);
  e.dosDate = static_cast<std::uint32_t>(info.dosDate);
  e.crc32 = static_cast<std::uint32_t>(info.crc);
  e.compressedSize = info.compressed_size;
  e.uncompressedSize = info.uncompressed_size;
  e.internalAttrs = static_cast<std::uint32_t>(info.internal_fa);
  e.externalAttrs = static_cast<std::uint32_t>(info.external_fa);
  return e;
}

core::Result<void> readDirectory(ReaderState& s) {
  unzFile h = s.handle.get();
  for (int rc = unzGoToFirstFile(h); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(h)) {
    if (rc != UNZ_OK) return core::fail(zipError("reading the zip directory", rc));
    unz64_file_pos pos{};
    if (int prc = unzGetFilePos64(h, &pos); prc != UNZ_OK) return core::fail(zipError("reading the zip directory", prc));
    INKFOLD_TRY(Entry e, currentEntry(h));
    // Both vectors grow together, after both lookups have succeeded, which keeps their indexes in
    // step.
    s.entries.push_back(std::move(e));
    s.positions.push_back(pos);
  }
  return core::ok();
}

// Makes entry index current and opens it, raw or inflating.
core::Result<void> openEntry(ReaderState& s, std::size_t index, int raw) {
  const Entry& e = s.entries[index];
  // Bit 0 of the flags marks encryption. Raw reads are refused too, so CopyRaw cannot carry an
  // encrypted entry over.
  if ((e.flag & 1) != 0) return core::fail(core::errorf("zip entry %q is encrypted", {e.name}));
  if (raw == 0 && e.method != kStored && e.method != kDeflated)
    return core::fail(core::errorf("zip entry %q uses unsupported method %d", {e.name, e.method}));
  int rc = unzGoToFilePos64(s.handle.get(), &s.positions[index]);
  if (rc == UNZ_OK) rc = unzOpenCurrentFile2(s.handle.get(), nullptr, nullptr, raw);
  if (rc != UNZ_OK) return core::fail(zipError(core::format("opening zip entry %q", {e.name}), rc));
  return core::ok();
}

// Reads the open entry into out, failing once more than limit bytes came.
core::Result<void> readOpen(unzFile h, const Entry& e, std::uint64_t limit, std::string& out) {
  std::string chunk(kChunk, '\0');
  while (true) {
    int n = unzReadCurrentFile(h, chunk.data(), static_cast<unsigned>(chunk.size()));
    // A negative count is an error code and zero is the end of the entry.
    if (n < 0) return core::fail(zipError(core::format("reading zip entry %q", {e.name}), n));
    if (n == 0) return core::ok();
    // The test comes before the append, so out never grows past limit. With a limit of 1048576,
    // sixteen full chunks of 65536 bytes fit and one more byte fails.
    if (out.size() + static_cast<std::size_t>(n) > limit)
      return core::fail(core::errorf("zip entry %q is larger than %d bytes", {e.name, limit}));
    out.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace

Reader::Reader(std::unique_ptr<ReaderState> state) : state_(std::move(state)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
// The moves and the destructor are defined here because ReaderState is incomplete in the header,
// and unique_ptr needs the whole type to delete it.
Reader::~Reader() = default;

core::Result<Reader> Reader::Open(std::string_view bytes) {
  auto state = std::make_unique<ReaderState>();
  state->file.view = bytes;
  // The functions keep a pointer to state->file, so the state must already be at its final heap
  // address.
  zlib_filefunc64_def functions = memoryFileFunctions(&state->file);
  state->handle.reset(unzOpen2_64("memory", &functions));
  if (!state->handle) return core::fail(core::newError("not a valid zip file: no readable central directory"));
  if (auto r = readDirectory(*state); !r) return core::fail(core::wrap("not a valid zip file: ", r.error()));
  return Reader(std::move(state));
}

const std::vector<Entry>& Reader::Entries() const { return state_->entries; }

std::optional<std::size_t> Reader::Find(std::string_view name) const {
  for (std::size_t i = 0; i < state_->entries.size(); ++i)
    if (state_->entries[i].name == name) return i;
  return std::nullopt;
}

core::Result<std::string> Reader::Read(std::size_t index, std::uint64_t maxBytes) {
  const Entry& e = state_->entries[index];
  // Turns away an entry that admits to being too large before any inflating; readOpen catches one
  // whose declared size is too small.
  if (e.uncompressedSize > maxBytes)
    return core::fail(core::errorf("zip entry %q is larger than %d bytes", {e.name, maxBytes}));
  INKFOLD_TRY_VOID(openEntry(*state_, index, 0));
  CurrentFile current{state_->handle.get()};
  std::string out;
  // The declared size may be false, so the reservation is also bounded by what the compressed
  // bytes could yield: 100 of them allow at most 100 * 1032 + 65536 = 168736 bytes.
  out.reserve(static_cast<std::size_t>(std::min(e.uncompressedSize, e.compressedSize * kMaxRatio + kChunk)));
  INKFOLD_TRY_VOID(readOpen(current.handle, e, maxBytes, out));
  // Closed by hand because the destructor would drop the CRC result.
  if (int rc = current.close(); rc != UNZ_OK)
    return core::fail(zipError(core::format("reading zip entry %q", {e.name}), rc));
  return out;
}

core::Result<RawEntry> Reader::ReadRaw(std::size_t index) {
  RawEntry raw;
  raw.entry = state_->entries[index];
  std::uint64_t archiveSize = state_->file.view.size();
  if (raw.entry.compressedSize > archiveSize)
    return core::fail(core::errorf("zip entry %q claims more bytes than the archive holds", {raw.entry.name}));
  INKFOLD_TRY_VOID(openEntry(*state_, index, 1));
  CurrentFile current{state_->handle.get()};
  int extraSize = unzGetLocalExtrafield(current.handle, nullptr, 0);
  if (extraSize < 0) return core::fail(zipError(core::format("reading zip entry %q", {raw.entry.name}), extraSize));
  raw.localExtra.resize(static_cast<std::size_t>(extraSize));
  // The call with no buffer gave the length; a different count now means the field could not be
  // read whole.
  if (extraSize > 0 && unzGetLocalExtrafield(current.handle, raw.localExtra.data(), static_cast<unsigned>(extraSize)) != extraSize)
    return core::fail(core::errorf("reading zip entry %q: bad local extra field", {raw.entry.name}));
  INKFOLD_TRY_VOID(readOpen(current.handle, raw.entry, archiveSize, raw.data));
  // minizip's CRC check does not cover raw reads, so the length is what shows that bytes are
  // lacking.
  if (raw.data.size() != raw.entry.compressedSize)
    return core::fail(core::errorf("zip entry %q is truncated", {raw.entry.name}));
  return raw;
}

}  // namespace inkfold::zip
