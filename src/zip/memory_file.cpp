/*
 * Lets minizip read and write an archive held in memory by giving it a table of I/O callbacks. The
 * MemoryFile travels as the table's opaque pointer; opening returns that same pointer as the
 * stream, and the other callbacks cast it back. Reads, writes and seeks share the one position in
 * the file, and seeking keeps it within the content, which the write callback relies on.
 */
#include "zip/memory_file.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/format.h"

namespace inkfold::zip {
namespace {

MemoryFile* fileOf(voidpf stream) { return static_cast<MemoryFile*>(stream); }

// Name and mode are ignored, and the position is not rewound: reopening continues where the file
// was left.
voidpf ZCALLBACK openFile(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK readFile(voidpf, voidpf stream, void* buf, uLong size) {
  MemoryFile* f = fileOf(stream);
  std::string_view content = f->content();
  if (f->pos >= content.size()) return 0;
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, content.size() - f->pos));
  std::memcpy(buf, content.data() + f->pos, n);
  f->pos += n;
  return static_cast<uLong>(n);
}

uLong ZCALLBACK writeFile(voidpf, voidpf stream, const void* buf, uLong size) {
  MemoryFile* f = fileOf(stream);
  if (!f->writable) {
    f->failed = true;
    return 0;
  }
  std::string& b = f->buffer;
  // Overwrites what lies under the new bytes and appends the rest. With 10 bytes in the buffer,
  // pos 4 and size 8, overlap is 6, and the buffer grows to 12; at the end overlap is 0 and the
  // write only appends.
  std::size_t overlap = std::min<std::size_t>(size, b.size() - static_cast<std::size_t>(f->pos));
  b.replace(static_cast<std::size_t>(f->pos), overlap, static_cast<const char*>(buf), size);
  f->pos += size;
  return size;
}

ZPOS64_T ZCALLBACK tellFile(voidpf, voidpf stream) { return fileOf(stream)->pos; }

long ZCALLBACK seekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  MemoryFile* f = fileOf(stream);
  std::uint64_t size = f->content().size();
  std::uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? f->pos : size;
  // minizip passes backward moves as unsigned offsets that wrap around, as
  // fseeko would read them: the sum is taken modulo 2^64 on purpose.
  std::uint64_t target = base + offset;
  // With size 100 and pos 30, a move by -10 gives 20, while -40 wraps to a huge value and is
  // refused like any target past the end. pos then stays as it was.
  if (target > size) return -1;
  f->pos = target;
  return 0;
}

// Nothing to release: the MemoryFile belongs to the caller and keeps its content after minizip
// closes it.
int ZCALLBACK closeFile(voidpf, voidpf) { return 0; }

int ZCALLBACK errorFile(voidpf, voidpf stream) { return fileOf(stream)->failed ? 1 : 0; }

}  // namespace

zlib_filefunc64_def memoryFileFunctions(MemoryFile* file) {
  zlib_filefunc64_def def{};
  def.zopen64_file = openFile;
  def.zread_file = readFile;
  def.zwrite_file = writeFile;
  def.ztell64_file = tellFile;
  def.zseek64_file = seekFile;
  def.zclose_file = closeFile;
  def.zerror_file = errorFile;
  // Stored as a bare pointer, so the file must outlive every use of the table.
  def.opaque = file;
  return def;
}

// minizip's writing side uses the same numbers for its ZIP_ codes as the UNZ_ ones, so one switch
// serves both directions.
std::string resultText(int code) {
  switch (code) {
    case UNZ_END_OF_LIST_OF_FILE: return "end of the entry list";
    case UNZ_PARAMERROR: return "bad parameter";
    case UNZ_BADZIPFILE: return "damaged or unsupported zip data";
    case UNZ_INTERNALERROR: return "internal error";
    case UNZ_CRCERROR: return "CRC mismatch";
    case Z_ERRNO: return "read or write failure";
    case Z_STREAM_ERROR: return "compression stream error";
    case Z_DATA_ERROR: return "damaged compressed data";
    case Z_MEM_ERROR: return "out of memory";
    case Z_BUF_ERROR: return "truncated compressed data";
    default: return core::format("error %d", {code});
  }
}

}  // namespace inkfold::zip
