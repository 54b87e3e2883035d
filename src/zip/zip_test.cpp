/*
 * Checks the zip module by writing archives in memory and reading them back, by comparing header
 * bytes at fixed offsets, and by damaging finished archives. The damage is done by overwriting
 * little-endian header fields or flipping bytes, so offsets in the tests follow the ZIP header
 * layout. Most inputs come from one small sample archive, whose content is the same on each call
 * and can therefore be rebuilt as the expected value.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "zip/zip.h"

namespace inkfold::zip {
namespace {

// Starts at the highest byte and shifts down, so the bytes 50 4B 03 04 give 0x04034b50.
std::uint32_t le32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

void putLe32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// Bytes that hardly compress, from a generator with a fixed seed: the same n gives the same
// string, so a test can call it again for the expected content. Bits 16 to 23 are taken because
// the low bits of such a generator repeat after short periods.
std::string noise(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// A small archive: a stored mimetype first, then deflated entries.
std::string sampleArchive() {
  auto w = Writer::Create();
  // EXPECT is used since gtest's ASSERT macros return without a value and do not fit a function
  // that returns a string.
  EXPECT_TRUE(w);
  EXPECT_TRUE(w->Add({.name = "mimetype", .method = kStored}, "application/epub+zip"));
  EXPECT_TRUE(w->Add({.name = "EPUB/a.txt"}, std::string(5000, 'a') + "end"));
  EXPECT_TRUE(w->Add({.name = "EPUB/images/x.bin"}, noise(3000)));
  EXPECT_TRUE(w->Add({.name = "META-INF/empty.xml"}, ""));
  auto bytes = w->Finish();
  EXPECT_TRUE(bytes);
  return *bytes;
}

TEST(Zip, RoundTrip) {
  std::string bytes = sampleArchive();
  auto r = Reader::Open(bytes);
  ASSERT_TRUE(r) << r.error().message();
  const auto& entries = r->Entries();
  ASSERT_EQ(entries.size(), 4u);
  const std::string_view names[] = {"mimetype", "EPUB/a.txt", "EPUB/images/x.bin", "META-INF/empty.xml"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(entries[i].name, names[i]);
    EXPECT_EQ(entries[i].method, i == 0 ? kStored : kDeflated);
    EXPECT_EQ(entries[i].dosDate, 0u);
    // Added entries are deflated at the default level, which sets none of the flag bits.
    EXPECT_EQ(entries[i].flag, 0u);
    EXPECT_TRUE(entries[i].extra.empty());
    auto raw = r->ReadRaw(i);
    ASSERT_TRUE(raw) << raw.error().message();
    EXPECT_TRUE(raw->localExtra.empty());
  }
  // 5003 bytes, nearly all the same letter, must shrink below 100, which shows that deflate really
  // ran.
  EXPECT_LT(entries[1].compressedSize, 100u);
  EXPECT_EQ(r->Read(0, 100).value(), "application/epub+zip");
  EXPECT_EQ(r->Read(1, 1 << 20).value(), std::string(5000, 'a') + "end");
  EXPECT_EQ(r->Read(2, 1 << 20).value(), noise(3000));
  // A cap of 0 still admits an empty entry, because only a size above the cap fails.
  EXPECT_EQ(r->Read(3, 0).value(), "");
  EXPECT_EQ(r->Find("EPUB/images/x.bin"), 2u);
  // Names are compared with case, so the lower-case folder is not found.
  EXPECT_EQ(r->Find("epub/a.txt"), std::nullopt);
}

TEST(Zip, MimetypeLocalHeaderBytes) {
  std::string bytes = sampleArchive();
  const unsigned char header[] = {
      'P', 'K', 3, 4,            // local file header
      20, 0,                     // version needed
      0, 0,                      // flags
      0, 0,                      // stored
      0, 0, 0, 0,                // DOS time and date
      0x6f, 0x61, 0xab, 0x2c,    // CRC-32
      20, 0, 0, 0, 20, 0, 0, 0,  // sizes
      8, 0,                      // name length
      0, 0,                      // extra field length
  };
  // 58 is the 30-byte fixed header, the 8-byte name and 20 bytes of content. With no extra field
  // the content starts at offset 38.
  ASSERT_GT(bytes.size(), 58u);
  EXPECT_EQ(bytes.substr(0, sizeof header), std::string(reinterpret_cast<const char*>(header), sizeof header));
  EXPECT_EQ(bytes.substr(30, 28), "mimetypeapplication/epub+zip");
}

TEST(Zip, HeaderFieldsAsAsked) {
  auto w = Writer::Create();
  ASSERT_TRUE(w);
  // Each extra field is a two-byte id, a two-byte length and the data, so "xy" takes 6 bytes. The
  // lengths are given because the text holds a NUL. The local and central fields differ, so
  // swapping them would show.
  NewEntry e{.name = "a.txt", .dosDate = 0x5A6B7C8D, .localExtra = std::string("\xCA\xFE\x02\x00xy", 6),
             .centralExtra = std::string("\xCA\xFE\x01\x00z", 5), .comment = "note", .externalAttrs = 0x81A40000u};
  ASSERT_TRUE(w->Add(e, "hello"));
  auto bytes = w->Finish();
  ASSERT_TRUE(bytes);
  auto r = Reader::Open(*bytes);
  ASSERT_TRUE(r) << r.error().message();
  const Entry& got = r->Entries()[0];
  EXPECT_EQ(got.dosDate, 0x5A6B7C8Du);
  EXPECT_EQ(got.extra, e.centralExtra);
  EXPECT_EQ(got.comment, "note");
  EXPECT_EQ(got.externalAttrs, 0x81A40000u);
  EXPECT_EQ(r->ReadRaw(0)->localExtra, e.localExtra);
  // The cap equals the content's length, the largest size that must still pass.
  EXPECT_EQ(r->Read(0, 5).value(), "hello");
}

TEST(Zip, RawCopyKeepsCompressedBytesAndHeaders) {
  auto w = Writer::Create();
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->Add({.name = "mimetype", .method = kStored}, "application/epub+zip"));
  ASSERT_TRUE(w->Add({.name = "t.txt", .dosDate = 0x58A54C21, .comment = "c"}, std::string(20000, 'z') + noise(500)));
  auto source = w->Finish();
  ASSERT_TRUE(source);
  auto in = Reader::Open(*source);
  ASSERT_TRUE(in);

  auto out = Writer::Create();
  ASSERT_TRUE(out);
  for (std::size_t i = 0; i < in->Entries().size(); ++i) ASSERT_TRUE(CopyRaw(*in, i, *out));
  auto level9 = in->ReadRaw(1);
  ASSERT_TRUE(level9);
  level9->entry.name = "max.txt";
  // Flag 2 selects level 9 in the writer, and minizip then writes flag 2 again although nothing is
  // deflated anew.
  level9->entry.flag = 2;  // written by a "maximum compression" deflater
  ASSERT_TRUE(out->AddRaw(*level9));
  auto copied = out->Finish();
  ASSERT_TRUE(copied);
  // The first 58 bytes are the whole mimetype entry, header included.
  EXPECT_EQ(copied->substr(0, 58), source->substr(0, 58));

  auto back = Reader::Open(*copied);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Entries().size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    const Entry& a = in->Entries()[i];
    const Entry& b = back->Entries()[i];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.method, b.method);
    EXPECT_EQ(a.dosDate, b.dosDate);
    EXPECT_EQ(a.crc32, b.crc32);
    EXPECT_EQ(a.compressedSize, b.compressedSize);
    EXPECT_EQ(a.comment, b.comment);
    EXPECT_EQ(in->ReadRaw(i)->data, back->ReadRaw(i)->data);
  }
  EXPECT_EQ(back->Entries()[2].flag, 2u);
  EXPECT_EQ(back->Read(2, 1 << 20).value(), in->Read(1, 1 << 20).value());
}

TEST(Zip, SizeCapStopsInflating) {
  auto w = Writer::Create();
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->Add({.name = "bomb"}, std::string(4 << 20, '\0')));
  auto bytes = w->Finish();
  ASSERT_TRUE(bytes);
  auto r = Reader::Open(*bytes);
  ASSERT_TRUE(r);
  auto big = r->Read(0, 1 << 20);
  // The declared 4194304 bytes exceed the cap of 1048576, so this is refused before inflating.
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "zip entry \"bomb\" is larger than 1048576 bytes");

  // The same entry with sizes that lie in both headers.
  std::string lying = *bytes;
  // The uncompressed size sits at offset 22 of a local header and at offset 24 of a central one.
  // Both are set to 10 so that they agree with each other and pass the check on the declared size.
  putLe32(lying, 22, 10);
  std::size_t central = lying.rfind("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  putLe32(lying, central + 24, 10);
  auto r2 = Reader::Open(lying);
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->Entries()[0].uncompressedSize, 10u);
  EXPECT_FALSE(r2->Read(0, 1 << 20));
}

TEST(Zip, DamagedArchivesFailCleanly) {
  std::string good = sampleArchive();
  // The end record of the directory takes 22 bytes, so cutting off 10 leaves it incomplete.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"not a zip", "hello, this is not an archive at all"},
      {"truncated end", good.substr(0, good.size() - 10)},
      {"truncated middle", good.substr(0, good.size() / 2)},
  };
  for (const auto& [label, bytes] : cases) {
    SCOPED_TRACE(label);
    auto r = Reader::Open(bytes);
    ASSERT_FALSE(r);
    // rfind with position 0 tests for a prefix; what follows depends on the reason.
    EXPECT_EQ(r.error().message().rfind("not a valid zip file", 0), 0u) << r.error().message();
  }

  // Damaged compressed data behind an intact directory.
  auto r = Reader::Open(good);
  ASSERT_TRUE(r);
  std::size_t index = r->Find("EPUB/images/x.bin").value();
  std::string bad = good;
  // Local headers precede the directory, so the first match is the name in the local header.
  std::size_t local = bad.find("EPUB/images/x.bin");
  ASSERT_NE(local, std::string::npos);
  // The name is 17 bytes long and no extra field follows, so this flips bytes 10 to 59 of the
  // compressed data.
  for (std::size_t i = local + 17 + 10; i < local + 17 + 60; ++i) bad[i] = static_cast<char>(bad[i] ^ 0x5A);
  auto damaged = Reader::Open(bad);
  ASSERT_TRUE(damaged);
  EXPECT_FALSE(damaged->Read(index, 1 << 20));

  // A directory that points past the end of the archive.
  std::string past = good;
  // The last central header belongs to the last entry, which is the one read below.
  std::size_t central = past.rfind("PK\x01\x02");
  putLe32(past, central + 20, 0x7FFFFFF0);  // compressed size
  putLe32(past, central + 42, 0x7FFFFFF0);  // local header offset
  auto r3 = Reader::Open(past);
  // Opening still succeeds because it reads the directory and does not visit the local headers.
  ASSERT_TRUE(r3);
  std::size_t last = r3->Entries().size() - 1;
  EXPECT_FALSE(r3->ReadRaw(last));
  EXPECT_FALSE(r3->Read(last, 1 << 20));
  EXPECT_EQ(le32(good, 0), 0x04034b50u);
}

// Every single-byte corruption either fails or reads within the cap; none crashes.
TEST(Zip, CorruptionNeverEscapesTheCap) {
  std::string good = sampleArchive();
  // A step of 7 samples the offsets across headers, data and directory while keeping the run
  // short.
  for (std::size_t i = 0; i < good.size(); i += 7) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0xA5);
    auto r = Reader::Open(bad);
    if (!r) continue;
    for (std::size_t k = 0; k < r->Entries().size(); ++k) {
      // The cap is above the largest genuine content, 5003 bytes, so undamaged entries can still
      // be read.
      auto content = r->Read(k, 6000);
      if (content) {
        EXPECT_LE(content->size(), 6000u);
      }
      (void)r->ReadRaw(k);
    }
  }
}

TEST(Zip, WriterRefusesBadUse) {
  auto w = Writer::Create();
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->Add({.name = ""}, "x"));
  auto w2 = Writer::Create();
  ASSERT_TRUE(w2);
  EXPECT_FALSE(w2->Add({.name = "a", .method = 12}, "x"));
  auto w3 = Writer::Create();
  ASSERT_TRUE(w3);
  // An archive without entries may be finished, but the writer is spent afterwards, so both calls
  // below must fail.
  ASSERT_TRUE(w3->Finish());
  EXPECT_FALSE(w3->Add({.name = "a"}, "x"));
  EXPECT_FALSE(w3->Finish());
}

}  // namespace
}  // namespace inkfold::zip
