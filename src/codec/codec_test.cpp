/*
 * Checks the codecs against fixed tables, known digests and round trips. Table tests loop over
 * their rows with SCOPED_TRACE, so a failure names the row's input. The tables of refused Base64
 * and data URL inputs compare full messages, which makes the wording and byte positions of those
 * errors part of what a change must keep.
 */
#include <gtest/gtest.h>

#include "codec/base64.h"
#include "codec/data_url.h"
#include "codec/sha1.h"
#include "codec/uuid.h"

namespace inkfold::codec {
namespace {

TEST(Base64, Rfc4648Vectors) {
  const struct {
    std::string_view plain, padded, raw;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(EncodeBase64(c.plain), c.padded);
    // One raw column serves the URL-safe alphabet too, since none of these texts uses the two
    // characters that differ.
    EXPECT_EQ(EncodeBase64(c.plain, Alphabet::kUrlSafe, Padding::kWithout), c.raw);
    EXPECT_EQ(DecodeBase64(c.padded).value(), c.plain);
    EXPECT_EQ(DecodeBase64(c.raw, Alphabet::kUrlSafe, Padding::kWithout).value(), c.plain);
  }
}

TEST(Base64, AlphabetsDifferOnlyInTwoCharacters) {
  // The 24 bits split into 62, 63, 62, 63, the two values whose characters differ between the
  // alphabets.
  std::string bytes("\xfb\xff\xbf", 3);
  EXPECT_EQ(EncodeBase64(bytes), "+/+/");
  EXPECT_EQ(EncodeBase64(bytes, Alphabet::kUrlSafe), "-_-_");
  EXPECT_FALSE(DecodeBase64("-_-_"));
  EXPECT_FALSE(DecodeBase64("+/+/", Alphabet::kUrlSafe));
  EXPECT_EQ(EncodeBase64("abc", Alphabet::kUrlSafe, Padding::kWithout), "YWJj");
}

TEST(Base64, RoundTripsEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // 37 leaves 1 when divided by 3, so successive lengths cycle through endings of zero, one and
  // two leftover bytes.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    std::string bytes = all.substr(0, n);
    EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)).value(), bytes);
    EXPECT_EQ(DecodeBase64(EncodeBase64(bytes, Alphabet::kUrlSafe, Padding::kWithout), Alphabet::kUrlSafe,
                           Padding::kWithout)
                  .value(),
              bytes);
  }
}

// Rows cover both kinds of position: a foreign character or data after padding is reported where
// it stands, as the line feed at byte 4, while a malformed last group is reported at its start, as
// "Zm9vYm======" at 4 though its padding begins at 6.
TEST(Base64, StrictDecodingRefuses) {
  const struct {
    std::string_view text;
    Padding padding;
    std::string_view message;
  } cases[] = {
      {"Zg=", Padding::kWith, "illegal base64 data at input byte 0"},
      {"Zg==Zg", Padding::kWith, "illegal base64 data at input byte 4"},
      {"Zm9v====", Padding::kWith, "illegal base64 data at input byte 4"},
      {"Zg", Padding::kWith, "illegal base64 data at input byte 0"},
      {"Zg==Zg==", Padding::kWith, "illegal base64 data at input byte 4"},
      {"Z===", Padding::kWith, "illegal base64 data at input byte 0"},
      {"====", Padding::kWith, "illegal base64 data at input byte 0"},
      {"Zm9v\nYmFy", Padding::kWith, "illegal base64 data at input byte 4"},
      {"Zm9 v", Padding::kWith, "illegal base64 data at input byte 3"},
      {"Zm9vY", Padding::kWith, "illegal base64 data at input byte 4"},
      {"Zm9vY", Padding::kWithout, "illegal base64 data at input byte 4"},
      {"Zm9vYm======", Padding::kWith, "illegal base64 data at input byte 4"},
      {"Zg==", Padding::kWithout, "illegal base64 data at input byte 2"},
      {"Zm*v", Padding::kWithout, "illegal base64 data at input byte 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = DecodeBase64(c.text, Alphabet::kStandard, c.padding);
    // ASSERT leaves the test here if decoding succeeded, so error() is read only on a failed
    // result.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(DataUrl, Parses) {
  // The row with %52 and %3D shows that percent escapes are decoded before Base64: the text
  // becomes "iVBORw==". Rows without a media type expect text/plain, and a US-ASCII charset unless
  // they name one.
  const struct {
    std::string_view url, mediaType, data;
    std::vector<std::pair<std::string, std::string>> params;
  } cases[] = {
      {"data:image/png;base64,iVBORw==", "image/png", "\x89PNG", {}},
      {"data:,A%20brief%20note", "text/plain", "A brief note", {{"charset", "US-ASCII"}}},
      {"data:;charset=utf-8,x", "text/plain", "x", {{"charset", "utf-8"}}},
      {"data:;base64,eA==", "text/plain", "x", {{"charset", "US-ASCII"}}},
      {"DATA:Image/SVG+XML;Charset=\"utf-8\";BASE64,PHN2Zy8+", "image/svg+xml", "<svg/>", {{"charset", "utf-8"}}},
      {"data:text/css;base64,", "text/css", "", {}},
      {"data:image/png;base64,iVBO%52w%3D%3D", "image/png", "\x89PNG", {}},
      {"data:text/html,<p>a,b</p>", "text/html", "<p>a,b</p>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = ParseDataUrl(c.url);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->MediaType(), c.mediaType);
    EXPECT_EQ(r->data, c.data);
    EXPECT_EQ(r->params, c.params);
  }
}

TEST(DataUrl, Refuses) {
  // The Base64 positions count from the first byte after the comma, not from the start of the URL.
  const struct {
    std::string_view url, message;
  } cases[] = {
      {"http://x/a.png", "not a data URL"},
      {"data:image/png;base64", "missing comma in data URL"},
      {"data:image;base64,eA==", "invalid media type \"image\""},
      {"data:image/p ng,x", "invalid media type \"image/p ng\""},
      {"data:image/png;charset,x", "invalid parameter \"charset\""},
      {"data:text/plain,100%", "invalid percent escape \"%\""},
      {"data:text/plain,%4g", "invalid percent escape \"%4g\""},
      {"data:image/png;base64,iVBORw=", "illegal base64 data at input byte 4"},
      {"data:image/png;base64,iVBO Rw==", "illegal base64 data at input byte 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = ParseDataUrl(c.url);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(Sha1, KnownDigests) {
  EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // A million bytes fill exactly 15,625 blocks of 64, so the closing padding needs a block of its
  // own.
  EXPECT_EQ(Sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  // Ties the raw digest to the hex form: its first byte is the first hex pair.
  EXPECT_EQ(Sha1("abc")[0], 0xa9);
}

TEST(Uuid, NameBased) {
  EXPECT_EQ(NewSha1Uuid(kNamespaceDns, "www.example.com").String(), "2ed6657d-e927-568b-95e1-2665a8aea6a2");
  // The same namespace and name must give the same UUID on every call.
  EXPECT_EQ(NewSha1Uuid(kNamespaceUrl, "https://example.com/a").String(),
            NewSha1Uuid(kNamespaceUrl, "https://example.com/a").String());
  EXPECT_NE(NewSha1Uuid(kNamespaceUrl, "https://example.com/a"), NewSha1Uuid(kNamespaceUrl, "https://example.com/b"));
  EXPECT_EQ(kNamespaceUrl.String(), "6ba7b811-9dad-11d1-80b4-00c04fd430c8");
}

TEST(Uuid, RandomHasVersionAndVariant) {
  Uuid a = NewRandomUuid();
  std::string text = a.String();
  EXPECT_EQ(text.size(), 36u);
  // With hyphens at 8, 13, 18 and 23, index 14 is the version digit and index 19 the variant
  // digit, whose top two bits, 10, allow only 8, 9, a or b.
  EXPECT_EQ(text[14], '4');
  EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos);
  EXPECT_NE(a, NewRandomUuid());
}

TEST(Uuid, Parse) {
  EXPECT_EQ(ParseUuid("6BA7B810-9DAD-11D1-80B4-00C04FD430C8").value(), kNamespaceDns);
  // The last string has the right length of 36 but lacks the hyphen at index 23, so checking the
  // length alone would let it through.
  for (std::string_view bad : {"", "6ba7b8109dad11d180b400c04fd430c8", "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}",
                               "6ba7b810-9dad-11d1-80b4-00c04fd430cg", "6ba7b810-9dad-11d1-80b400c04fd430c8a"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseUuid(bad));
  }
}

}  // namespace
}  // namespace inkfold::codec
