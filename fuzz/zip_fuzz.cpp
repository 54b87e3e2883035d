// The ZIP reader on arbitrary archives: every entry read (under a cap) and
// copied raw into a new archive, which must hold the same number of entries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "zip/zip.h"

namespace {

// Smaller than the KEPUB converter's caps, so one input stays quick.
constexpr std::uint64_t kMaxEntryBytes = 1 << 20;
constexpr std::size_t kMaxEntries = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto reader = inkfold::zip::Reader::Open(bytes);
  if (!reader) return 0;
  auto writer = inkfold::zip::Writer::Create();
  FUZZ_CHECK(writer.has_value());

  const auto& entries = reader->Entries();
  std::size_t copied = 0;
  bool copying = true;
  for (std::size_t i = 0; i < entries.size() && i < kMaxEntries; ++i) {
    (void)reader->Find(entries[i].name);
    auto content = reader->Read(i, kMaxEntryBytes);
    if (content) FUZZ_CHECK(content->size() <= kMaxEntryBytes);
    if (copying && entries[i].name.find('\0') == std::string::npos) {
      copying = inkfold::zip::CopyRaw(*reader, i, *writer).has_value();
      if (copying) ++copied;
    }
  }
  if (!copying) return 0;
  auto archive = writer->Finish();
  if (!archive) return 0;
  // A copied entry keeps its extra fields as they are; minizip may fail to
  // read a malformed one back once the archive around it is shorter.
  auto again = inkfold::zip::Reader::Open(*archive);
  if (again) FUZZ_CHECK(again->Entries().size() == copied);
  return 0;
}
