/*
 * Builds an archive in a growing memory buffer through minizip. Adding data and copying compressed
 * bytes share one opening step, which validates the entry and starts its header; the caller then
 * writes the bytes in chunks and closes the entry. Once minizip reports a failure the state is
 * marked broken, since a half-written entry cannot be taken back. Finishing writes the central
 * directory and must come last, because it gives up the handle that the other calls need.
 */
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>

#include "core/format.h"
#include "zip/memory_file.h"
#include "zip/zip.h"

namespace inkfold::zip {

struct ZipClose {
  void operator()(zipFile f) const noexcept { zipClose(f, nullptr); }
};

// handle is declared after file so that it is destroyed first: closing an unfinished archive still
// writes into file's buffer. broken is set once minizip or the file has failed and is not cleared
// again.
struct WriterState {
  MemoryFile file;  // minizip keeps a pointer to it
  std::unique_ptr<void, ZipClose> handle;
  bool broken = false;
};

namespace {

// minizip takes a write's length as an unsigned int, so larger data has to go in pieces.
constexpr std::size_t kChunk = 1 << 20;
// Bits minizip sets itself: encryption, deflate level, data descriptor.
constexpr std::uint16_t kMinizipFlagBits = 0x1 | 0x6 | 0x8;

core::Error zipError(std::string_view what, std::string_view name, int code) {
  return core::errorf("%s %q: %s", {what, name, resultText(code)});
}

// The zip_fileinfo for an entry. A zero dosDate makes minizip derive the
// date from tmz_date; month -1 turns that into exactly zero.
zip_fileinfo fileInfo(const NewEntry& e) {
  zip_fileinfo info{};
  info.dosDate = e.dosDate;
  // A DOS date holds 32 * (month + 1) in its upper half, so month 0 would give 0x00200000, while
  // -1 makes that term zero.
  if (e.dosDate == 0) info.tmz_date.tm_mon = static_cast<uInt>(-1);
  info.internal_fa = e.internalAttrs;
  info.external_fa = e.externalAttrs;
  return info;
}

// The deflate level whose flag bits minizip writes are those of flag, so a
// raw copy keeps them.
int levelFromFlag(std::uint16_t flag) {
  // Bits 1 and 2 hold the level hint: flag 2 gives case 1, 4 gives case 2 and 6 gives case 3.
  switch (flag >> 1 & 3) {
    case 1: return 9;
    case 2: return 2;
    case 3: return 1;
    default: return Z_DEFAULT_COMPRESSION;
  }
}

core::Result<void> checkEntry(const NewEntry& e) {
  // The name reaches minizip as a C string, so a NUL inside it would cut it short.
  if (e.name.empty() || e.name.find('\0') != std::string::npos)
    return core::fail(core::errorf("invalid zip entry name %q", {e.name}));
  if (e.method != kStored && e.method != kDeflated)
    return core::fail(core::errorf("zip entry %q: unsupported method %d", {e.name, e.method}));
  // The ZIP headers store these lengths in 16 bits, hence the bound of 65535 for each.
  if (e.localExtra.size() > 0xFFFF || e.centralExtra.size() > 0xFFFF || e.comment.size() > 0xFFFF ||
      e.comment.find('\0') != std::string::npos)
    return core::fail(core::errorf("zip entry %q: extra field or comment too long", {e.name}));
  return core::ok();
}

}  // namespace

Writer::Writer(std::unique_ptr<WriterState> state) : state_(std::move(state)) {}
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

core::Result<Writer> Writer::Create() {
  auto state = std::make_unique<WriterState>();
  state->file.writable = true;
  zlib_filefunc64_def functions = memoryFileFunctions(&state->file);
  state->handle.reset(zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions));
  if (!state->handle) return core::fail(core::newError("cannot start a zip archive"));
  return Writer(std::move(state));
}

core::Result<void> Writer::open(const NewEntry& e, int raw, std::uint16_t flag) {
  // state_ is null after a move and handle is null after Finish, so both are tested before use.
  if (!state_ || !state_->handle || state_->broken) return core::fail(core::newError("zip writer is not usable"));
  // An entry refused here has written nothing, and broken stays as it was.
  INKFOLD_TRY_VOID(checkEntry(e));
  zip_fileinfo info = fileInfo(e);
  int level = e.method == kDeflated ? levelFromFlag(flag) : 0;
  // Negative window bits ask for bare deflate data without a zlib header, as ZIP requires. The
  // masked flag bits come back from minizip itself: 0x0806 is passed as 0x0800, and the level
  // chosen above restores the 6.
  int rc = zipOpenNewFileInZip4_64(
      state_->handle.get(), e.name.c_str(), &info, e.localExtra.empty() ? nullptr : e.localExtra.data(),
      static_cast<uInt>(e.localExtra.size()), e.centralExtra.empty() ? nullptr : e.centralExtra.data(),
      static_cast<uInt>(e.centralExtra.size()), e.comment.empty() ? nullptr : e.comment.c_str(), e.method, level,
      raw, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, e.versionMadeBy, flag & ~kMinizipFlagBits, 0);
  if (rc != ZIP_OK) {
    state_->broken = true;
    return core::fail(zipError("adding zip entry", e.name, rc));
  }
  return core::ok();
}

core::Result<void> Writer::Add(const NewEntry& e, std::string_view data) {
  INKFOLD_TRY_VOID(open(e, 0, 0));
  zipFile h = state_->handle.get();
  int rc = ZIP_OK;
  // Empty data skips the loop, yet the entry is still opened and closed, which gives a valid entry
  // of size zero.
  for (std::size_t off = 0; rc == ZIP_OK && off < data.size(); off += kChunk) {
    std::size_t n = std::min(kChunk, data.size() - off);
    rc = zipWriteInFileInZip(h, data.data() + off, static_cast<unsigned>(n));
  }
  int closeRc = zipCloseFileInZip(h);
  // The entry is closed even after a failed write, but the first error is the one reported.
  if (rc == ZIP_OK) rc = closeRc;
  if (rc != ZIP_OK || state_->file.failed) {
    state_->broken = true;
    return core::fail(zipError("writing zip entry", e.name, rc));
  }
  return core::ok();
}

core::Result<void> Writer::AddRaw(const RawEntry& raw) {
  const Entry& src = raw.entry;
  NewEntry e{.name = src.name,
             .method = src.method,
             .dosDate = src.dosDate,
             .localExtra = raw.localExtra,
             .centralExtra = src.extra,
             .comment = src.comment,
             .internalAttrs = src.internalAttrs,
             .externalAttrs = src.externalAttrs,
             .versionMadeBy = src.versionMadeBy};
  INKFOLD_TRY_VOID(open(e, 1, src.flag));
  zipFile h = state_->handle.get();
  int rc = ZIP_OK;
  for (std::size_t off = 0; rc == ZIP_OK && off < raw.data.size(); off += kChunk) {
    std::size_t n = std::min(kChunk, raw.data.size() - off);
    rc = zipWriteInFileInZip(h, raw.data.data() + off, static_cast<unsigned>(n));
  }
  // minizip sees only compressed bytes here, so the size and CRC of the original content must come
  // from the source entry.
  int closeRc = zipCloseFileInZipRaw64(h, src.uncompressedSize, src.crc32);
  if (rc == ZIP_OK) rc = closeRc;
  if (rc != ZIP_OK || state_->file.failed) {
    state_->broken = true;
    return core::fail(zipError("copying zip entry", e.name, rc));
  }
  return core::ok();
}

core::Result<std::string> Writer::Finish() {
  if (!state_ || !state_->handle || state_->broken) return core::fail(core::newError("zip writer is not usable"));
  // zipClose frees the handle whatever it returns.
  int rc = zipClose(state_->handle.release(), nullptr);
  if (rc != ZIP_OK || state_->file.failed) return core::fail(core::errorf("finishing the zip archive: %s", {resultText(rc)}));
  return std::move(state_->file.buffer);
}

core::Result<void> CopyRaw(Reader& from, std::size_t index, Writer& to) {
  // The whole compressed entry is held in memory between the two steps, and a failed read returns
  // before the writer is touched.
  INKFOLD_TRY(RawEntry raw, from.ReadRaw(index));
  return to.AddRaw(raw);
}

}  // namespace inkfold::zip
