// ZIP archives in memory over minizip: reading entries (with a size cap the
// caller sets), writing stored or deflated entries with exactly the header
// fields asked for, and copying an entry's compressed bytes unchanged.
// Knows nothing of EPUB; ordering and naming are the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace inkfold::zip {

inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;

// One entry as the central directory describes it.
struct Entry {
  std::string name;
  std::uint16_t method = kStored;  // kStored, kDeflated or another ZIP method number
  std::uint16_t flag = 0;          // general purpose bits
  std::uint16_t versionMadeBy = 0;
  std::uint32_t dosDate = 0;  // MS-DOS date in the high 16 bits, time in the low ones
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t internalAttrs = 0;
  std::uint32_t externalAttrs = 0;
  std::string extra;    // the central directory's extra field
  std::string comment;  // the entry's comment
};

// An entry's stored form, as ReadRaw gives it and CopyRaw writes it.
struct RawEntry {
  Entry entry;
  std::string localExtra;  // the local header's extra field
  std::string data;        // the compressed bytes
};

struct ReaderState;

// Reads an archive held in memory. Not for use from several threads at once.
class Reader {
 public:
  // Opens bytes as an archive and reads its central directory. bytes are not
  // copied: they must outlive the Reader. Fails with "not a valid zip file"
  // (plus minizip's reason) when the directory is missing or damaged.
  static core::Result<Reader> Open(std::string_view bytes);

  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  // The entries in central-directory order.
  const std::vector<Entry>& Entries() const;
  // The index of the first entry named exactly name.
  std::optional<std::size_t> Find(std::string_view name) const;

  // The uncompressed content of entry index. Fails, without inflating more
  // than maxBytes + 1 bytes, when the entry says or turns out to be larger
  // than maxBytes; also on an encrypted entry, an unknown method, damaged
  // compressed data or a CRC mismatch. index must be below Entries().size().
  core::Result<std::string> Read(std::size_t index, std::uint64_t maxBytes);

  // The compressed bytes and local extra field of entry index, unchanged.
  // Memory is bounded by the archive's size.
  core::Result<RawEntry> ReadRaw(std::size_t index);

 private:
  explicit Reader(std::unique_ptr<ReaderState> state);
  std::unique_ptr<ReaderState> state_;
};

// How a new entry is written. Defaults give a deflated entry with no time,
// no extra field, no comment and zero attributes.
struct NewEntry {
  std::string name{};  // "/" separates folders; must not contain NUL
  std::uint16_t method = kDeflated;  // kStored or kDeflated
  std::uint32_t dosDate = 0;         // 0 writes zero date and time fields
  std::string localExtra{};
  std::string centralExtra{};
  std::string comment{};
  std::uint32_t internalAttrs = 0;
  std::uint32_t externalAttrs = 0;
  std::uint16_t versionMadeBy = 0;
};

struct WriterState;

// Builds an archive in memory: local headers and the central directory in the
// order entries are added. After any failure the writer refuses further use.
class Writer {
 public:
  static core::Result<Writer> Create();

  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;
  ~Writer();

  // Adds an entry holding data, compressed as entry.method says.
  core::Result<void> Add(const NewEntry& entry, std::string_view data);

  // Adds raw's compressed bytes unchanged, with its name, method, flags,
  // date, CRC, sizes, extra fields, comment and attributes.
  core::Result<void> AddRaw(const RawEntry& raw);

  // Writes the central directory and returns the archive's bytes. The writer
  // is spent afterwards.
  core::Result<std::string> Finish();

 private:
  explicit Writer(std::unique_ptr<WriterState> state);
  core::Result<void> open(const NewEntry& entry, int raw, std::uint16_t flag);
  std::unique_ptr<WriterState> state_;
};

// Copies entry index of from into to without inflating it.
core::Result<void> CopyRaw(Reader& from, std::size_t index, Writer& to);

}  // namespace inkfold::zip
