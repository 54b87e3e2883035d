/*
 * Checks charset label lookup, decoding to UTF-8, the guess at an HTML page's encoding, and the
 * undoing of UTF-8 that was misread as Latin-1 or windows-1252. Most cases sit in tables, and a
 * loop runs each row under a trace so that a failure names its row. The sniffing rows fix an order
 * of evidence: byte order mark, then header, then a declaration in the markup, then whether the
 * bytes are valid UTF-8, and last windows-1252. The decodeHtml tests then cover the whole path,
 * from sniffing through decoding to mark removal and repair.
 */
#include "text/charset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace inkfold::text {
namespace {

using namespace std::string_literals;

// s followed by spaces up to length n: puts what comes next at byte n.
std::string padTo(std::string s, std::size_t n) {
  // The max keeps a string that is already longer than n whole, since a plain resize to n would
  // cut it.
  s.resize(std::max(n, s.size()), ' ');
  return s;
}

constexpr std::size_t kKiB = 1024;
// The head is left open on purpose: spaces and a meta added after it still count as inside the
// head. It holds no charset, so it gives no evidence of its own.
const std::string kHead = "<html><head><title>t</title>";
// Its 21 bytes are pure ASCII. When the sniffer ignores it and nothing else speaks, the answer is
// therefore windows-1252, which tells "unused" apart from KOI8-R.
const std::string kKoi8Meta = "<meta charset=koi8-r>";
// Added after a meta, this makes UTF-8 the answer if the meta is ignored, so a row can show which
// of the two won.
const std::string kUtf8Body = "</head><body><p>caf\xC3\xA9";  // valid UTF-8 with non-ASCII

TEST(EncodingForLabel, Lookup) {
  struct Case {
    std::string label;
    std::optional<std::string_view> want;
  };
  // Outer ASCII white space and letter case do not matter, but a space inside a label does: "
  // UTF8 " is found and "utf 8" is not. Several labels lead to a name other than their own, such
  // as GB2312 to GBK.
  const Case cases[] = {
      {"latin1", "windows-1252"},
      {"ISO-8859-1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"  UTF8 ", "UTF-8"},
      {"\tShift_JIS\r\n", "Shift_JIS"},
      {"x-sjis", "Shift_JIS"},
      {"GB2312", "GBK"},
      {"iso-2022-kr", "replacement"},
      {"x-user-defined", "x-user-defined"},
      {"unicodefffe", "UTF-16BE"},
      {"utf-16", "UTF-16LE"},
      {"unknown", std::nullopt},
      {"", std::nullopt},
      {"utf 8", std::nullopt},
      {"utf-8\v", std::nullopt},  // vertical tab is not ASCII white space here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(encodingForLabel(c.label), c.want);
  }
}

TEST(EncodingForLabel, TableIsSortedForBisection) {
  auto labels = detail::encodingLabels();
  // Without a lower bound, an empty table would pass the loop below without comparing anything.
  ASSERT_GT(labels.size(), 200u);
  for (std::size_t i = 1; i < labels.size(); ++i) {
    // Strictly less, so a label listed twice fails as well as one out of order; a bisection could
    // land on either copy.
    EXPECT_LT(labels[i - 1].label, labels[i].label) << "at " << labels[i].label;
  }
}

TEST(Decode, EveryEncodingHasADecoder) {
  // Many labels share one name, so the set leaves each encoding to be decoded once.
  std::set<std::string_view> names;
  for (const auto& entry : detail::encodingLabels()) names.insert(entry.name);
  for (std::string_view name : names) {
    SCOPED_TRACE(name);
    auto got = decode("Hi", name);
    ASSERT_TRUE(got) << got.error().message();
    if (name == "UTF-16LE" || name == "UTF-16BE") {
      // The bytes 48 69 form one 16-bit unit, U+6948 in little-endian and U+4869 in big-endian
      // order. Either takes three bytes in UTF-8, so the size holds for both.
      EXPECT_EQ(got->size(), 3u);  // one BMP character
    } else if (name == "replacement") {
      // The two input bytes give one U+FFFD in total, not one for each byte.
      EXPECT_EQ(*got, "\uFFFD");
    } else {
      EXPECT_EQ(*got, "Hi");
    }
  }
}

TEST(Decode, Table) {
  struct Case {
    std::string encoding;
    std::string bytes;
    std::string want;
  };
  // Rows with a NUL byte need the s suffix, or the string would end at the first NUL. On bad
  // UTF-8, a cut-off but possible start counts once: E2 82 before "z" gives one U+FFFD. F0 80 80
  // 80 gives four, as 80 can't follow F0 and no byte joins another. The EF BB BF row shows that
  // decode keeps a byte order mark; removing it is left to decodeHtml. "\xBF" and "a" are separate
  // literals because a hex escape would take the "a" as another digit.
  const Case cases[] = {
      // Single-byte encodings, including where the web differs from ICU's tables.
      {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"windows-1252", "\x80\x81\xE9", "€\u0081é"},
      {"latin1", "\x93quoted\x94", "“quoted”"},
      {"windows-874", "\xA1\xDB", "ก\uFFFD"},
      {"windows-1253", "\xAA", "\uFFFD"},
      {"windows-1255", "\xCA", "\u05BA"},
      {"ISO-8859-16", "\xA4\xDE", "€Ț"},
      {"KOI8-U", "\xAE\xBE", "ўЎ"},
      {"x-user-defined", "a\x80\xFF", "a\uF780\uF7FF"},
      {"replacement", "abc", "\uFFFD"},
      {"replacement", "", ""},
      // Multi-byte encodings.
      {"Shift_JIS", "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD", "こんにちは"},
      {"Shift_JIS", "\x80\x5C\x7E", "\u0080\\~"},
      {"Shift_JIS", "\x81\x20", "\uFFFD "},  // an ASCII trail byte is not swallowed
      {"Shift_JIS", "\xA0\xFF", "\uFFFD\uFFFD"},
      {"Shift_JIS", "a\x82", "a\uFFFD"},
      {"EUC-JP", "\xA4\xB3\xA4\xF3\x8E\xB1", "こんｱ"},
      {"ISO-2022-JP", "\x1B$B$3$s\x1B(Bok", "こんok"},
      {"GBK", "\xC4\xE3\xBA\xC3", "你好"},
      {"gb18030", "\x80\x81\x30\x81\x30", "€\u0080"},
      {"Big5", "\xA4\xA4\xA4\xE5", "中文"},
      {"Big5", "\x88\x62\x88\xA5", "\u00CA\u0304\u00EA\u030C"},
      {"Big5", "\x81\x40\xF9\xFE", "\uFFFD▓"},
      {"EUC-KR", "\xC7\xD1\xB1\xB9", "한국"},
      {"EUC-KR", "\x80\xC9\xA1", "\uFFFD\uFFFD"},
      // UTF-16.
      {"UTF-16LE", "H\0i\0"s, "Hi"},
      {"UTF-16BE", "\0H\0i"s, "Hi"},
      {"UTF-16LE", "\x3D\xD8\x00\xDE"s, "😀"},
      {"UTF-16LE", "\x00\xD8\x41\x00"s, "\uFFFDA"},  // lone lead surrogate
      {"UTF-16LE", "H\0i"s, "H\uFFFD"},            // odd trailing byte
      // UTF-8: valid input unchanged, one U+FFFD per maximal bad subsequence.
      {"utf-8", "h\xC3\xA9llo \xF0\x9F\x98\x80", "héllo 😀"},
      {"utf-8", "\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},
      {"utf-8", "a\xE2\x82z", "a\uFFFDz"},
      {"utf-8", "\xC3", "\uFFFD"},
      {"utf-8", "\xF0\x80\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"utf-8", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"utf-8", "\xC0\xAF\xFF", "\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    // PrintToString shows the input in escaped form, as many rows are not readable text.
    SCOPED_TRACE(c.encoding + " " + testing::PrintToString(c.bytes));
    auto got = decode(c.bytes, c.encoding);
    // Stops at the first row that fails to decode, because the next line reads the value.
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(Decode, UnknownEncodingFails) {
  auto got = decode("abc", "klingon");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "unknown encoding \"klingon\"");
}

TEST(Decode, LargeMultiByteInputCrossesBufferBoundaries) {
  std::string bytes;
  std::string want;
  // Gives 80,000 bytes of input and as many of output. A decoder that works through a fixed buffer
  // has to refill it many times, and must not lose or split a surrogate pair where one buffer
  // ends.
  for (int i = 0; i < 20000; ++i) {
    bytes += "\x3D\xD8\x00\xDE"s;  // U+1F600 as a surrogate pair
    want += "😀";
  }
  // The zero is added as a char because "A\0" as a plain literal would lose it. This last unit
  // shows that the tail after the final pair is written out too.
  bytes += "A"s + '\0';
  want += "A";
  auto got = decode(bytes, "UTF-16LE");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, want);
}

TEST(Decode, ConcurrentCallsAgree) {
  const std::string sjis = "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD";
  const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized while they run. Each thread writes only its
  // own element, so the counters need no lock.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it; by reference, threads could
    // count into the wrong element.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // value_or turns a failed decode into an empty string, so an error counts as a mismatch.
        // Two encodings take turns, so that converters for different charsets are in use at the
        // same time.
        if (decode(sjis, "Shift_JIS").value_or("") != "こんにちは") ++failures[t];
        if (decode(cp1251, "windows-1251").value_or("") != "Привет") ++failures[t];
      }
    });
  }
  // All threads must end before failures is read.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(SniffHtmlEncoding, Table) {
  // One byte short of 1 KiB: in a two-byte character added after it, C3 is the last byte of the
  // first KiB and A9 the first byte of the next.
  const std::string ascii1023(1023, 'a');
  struct Case {
    std::string name;
    std::string body;
    std::string contentType;
    std::string want;
  };
  // Within the first KiB a meta counts even after a body tag, but beyond it only while the head is
  // still open. The late search stops at 64 KiB: a 21-byte meta starting at 65,515 ends exactly at
  // 65,536 and counts, and one starting a byte later does not. A comment or attribute left open at
  // 1,024 must stay open for the late search, or the meta hidden in it would be taken. The UTF-8
  // check has no such limit: a bad byte after 100 KiB still turns the answer to windows-1252.
  const Case cases[] = {
      {"UTF-8 BOM beats header", "\xEF\xBB\xBF<p>x", "text/html; charset=windows-1251", "UTF-8"},
      {"UTF-16BE BOM", "\xFE\xFF\0<"s, "text/html", "UTF-16BE"},
      {"UTF-16LE BOM", "\xFF\xFE<\0"s, "text/html; charset=utf-8", "UTF-16LE"},
      {"header beats meta", "<meta charset=koi8-r>", "text/html; charset=ISO-8859-2", "ISO-8859-2"},
      {"quoted header charset", "", "text/html; charset=\"Shift_JIS\"", "Shift_JIS"},
      {"unknown header charset", "<meta charset=koi8-r>", "text/html; charset=bogus", "KOI8-R"},
      {"malformed header ignored", "<meta charset=koi8-r>", "text/html; charset", "KOI8-R"},
      {"meta charset", "<html><head><meta charset=\"windows-1251\">", "text/html", "windows-1251"},
      {"meta charset self-closed", "<META CHARSET='EUC-JP' />", "", "EUC-JP"},
      {"meta http-equiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">", "",
       "windows-1251"},
      {"content before http-equiv", "<meta content='text/html;charset=euc-kr' http-equiv=content-type>", "",
       "EUC-KR"},
      {"content without pragma", "<meta content=\"text/html; charset=windows-1251\">", "", "windows-1252"},
      {"charset attribute beats content",
       "<meta http-equiv=content-type content=\"text/html; charset=big5\" charset=shift_jis>", "", "Shift_JIS"},
      {"first duplicate attribute wins", "<meta charset=koi8-r charset=utf-8>", "", "KOI8-R"},
      {"unknown meta label skipped", "<meta charset=bogus><meta charset=koi8-r>", "", "KOI8-R"},
      {"meta in comment ignored", "<!-- <meta charset=\"koi8-r\"> --><p>plain", "", "windows-1252"},
      {"empty comment", "<!--><meta charset=koi8-r>", "", "KOI8-R"},
      {"meta in attribute value ignored", "<div title='<meta charset=koi8-r>'>x</div>", "", "windows-1252"},
      {"meta in bogus comment ignored", "<! <meta charset=koi8-r> >", "", "windows-1252"},
      {"UTF-16 meta means UTF-8", "<meta charset=\"utf-16le\">", "", "UTF-8"},
      {"x-user-defined meta", "<meta charset=x-user-defined>", "", "windows-1252"},
      {"xml declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><html>", "", "ISO-8859-2"},
      {"UTF-16LE xml declaration", "<\0?\0x\0m\0l\0"s, "", "UTF-16LE"},
      {"non-ASCII valid UTF-8", "<p>caf\xC3\xA9</p>", "text/html", "UTF-8"},
      {"invalid UTF-8", "<p>caf\xE9</p>", "text/html", "windows-1252"},
      {"plain ASCII", "<p>cafe</p>", "text/html", "windows-1252"},
      {"sequence across 1024", ascii1023 + "\xC3\xA9", "", "UTF-8"},
      {"sequence cut by the end", ascii1023 + "\xC3\xA9\xC3", "", "windows-1252"},
      {"bad byte past 1024 seen", ascii1023 + "\xC3\xA9\xFF", "", "windows-1252"},
      {"non-ASCII UTF-8 past 1024", padTo("<p>", 5 * kKiB) + "caf\xC3\xA9", "", "UTF-8"},
      {"windows-1252 past 1024", padTo("<p>", 5 * kKiB) + "caf\xE9", "", "windows-1252"},
      {"UTF-8 first KiB, bad byte at the end", padTo("<p>caf\xC3\xA9", 100 * kKiB) + "\x92", "",
       "windows-1252"},
      // The prescan followed on through the head, within 64 KiB.
      {"meta past 1024", ascii1023 + kKoi8Meta, "", "KOI8-R"},
      {"meta across 1024", padTo("", 1010) + kKoi8Meta, "", "KOI8-R"},
      {"late meta beats UTF-8", padTo(kHead, 2 * kKiB) + kKoi8Meta + kUtf8Body, "text/html", "KOI8-R"},
      {"late http-equiv",
       padTo(kHead, 2 * kKiB) + "<meta http-equiv=content-type content='text/html; charset=windows-1251'>" +
           kUtf8Body,
       "", "windows-1251"},
      {"late meta after other tags",
       padTo(kHead, 2 * kKiB) + "<link rel=x href='a>b'><script src=s></script>" + kKoi8Meta + kUtf8Body, "",
       "KOI8-R"},
      {"late UTF-16 meta means UTF-8", padTo(kHead, 2 * kKiB) + "<meta charset=utf-16be>\xE9", "", "UTF-8"},
      {"late x-user-defined meta", padTo(kHead, 2 * kKiB) + "<meta charset=x-user-defined>" + kUtf8Body, "",
       "windows-1252"},
      {"meta ending at 64 KiB", padTo(kHead, 64 * kKiB - kKoi8Meta.size()) + kKoi8Meta, "", "KOI8-R"},
      {"meta across 64 KiB unused", padTo(kHead, 64 * kKiB - kKoi8Meta.size() + 1) + kKoi8Meta, "",
       "windows-1252"},
      {"meta past 64 KiB unused", padTo(kHead, 64 * kKiB) + kKoi8Meta + kUtf8Body, "", "UTF-8"},
      {"meta after </head> unused", padTo(kHead, 2 * kKiB) + "</HEAD >" + kKoi8Meta + "caf\xC3\xA9", "",
       "UTF-8"},
      {"meta in body unused", padTo(kHead, 2 * kKiB) + "<BODY class=x>" + kKoi8Meta, "", "windows-1252"},
      {"meta after self-closed body unused", padTo(kHead, 2 * kKiB) + "<body/>" + kKoi8Meta, "",
       "windows-1252"},
      {"</head> early, meta late", kHead + "</head>" + padTo("<p>x", 2 * kKiB) + kKoi8Meta, "",
       "windows-1252"},
      {"head end in a comment", padTo(kHead, 2 * kKiB) + "<!-- </head><body> -->" + kKoi8Meta, "", "KOI8-R"},
      {"head end in an attribute", padTo(kHead, 2 * kKiB) + "<p title='</head>'>" + kKoi8Meta, "", "KOI8-R"},
      {"tags that only start like head end", padTo(kHead, 2 * kKiB) + "</header><body-x>" + kKoi8Meta, "",
       "KOI8-R"},
      {"late meta in comment unused", padTo(kHead, 2 * kKiB) + "<!-- " + kKoi8Meta + " -->" + kUtf8Body, "",
       "UTF-8"},
      {"comment open at 1024 hides meta", kHead + padTo("<!--", 2 * kKiB) + kKoi8Meta + "-->" + kUtf8Body, "",
       "UTF-8"},
      {"attribute open at 1024 hides meta",
       kHead + padTo("<script data-x='", 2 * kKiB) + kKoi8Meta + "'></script>" + kUtf8Body, "", "UTF-8"},
      {"unclosed comment hides the rest", kHead + "<!--" + padTo("", 2 * kKiB) + kKoi8Meta, "", "windows-1252"},
      {"header beats late meta", padTo(kHead, 2 * kKiB) + kKoi8Meta, "text/html; charset=ISO-8859-2",
       "ISO-8859-2"},
      {"BOM beats late meta", "\xEF\xBB\xBF" + padTo(kHead, 2 * kKiB) + kKoi8Meta, "", "UTF-8"},
      {"UTF-16 BOM beats late meta", "\xFF\xFE" + padTo(kHead, 2 * kKiB) + kKoi8Meta, "", "UTF-16LE"},
      {"first KiB meta beats late meta", "<meta charset=windows-1251>" + padTo(kHead, 2 * kKiB) + kKoi8Meta, "",
       "windows-1251"},
      {"first KiB meta in body still used", "<body>" + kKoi8Meta + padTo("", 2 * kKiB), "", "KOI8-R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sniffHtmlEncoding(c.body, c.contentType), c.want);
  }
}

TEST(SniffHtmlEncoding, Utf8CheckSeesEveryByte) {
  // The check skips ASCII a word at a time: a byte at any offset, before a
  // tail of any length, must still count. The body sits in a buffer of its
  // exact size so that the sanitizer sees a read past its end.
  auto sniffExact = [](const std::string& body) {
    // A string keeps a readable NUL after its last character, which could hide a read one byte too
    // far; the vector has no such extra byte.
    std::vector<char> exact(body.begin(), body.end());
    return sniffHtmlEncoding(std::string_view(exact.data(), exact.size()), "");
  };
  for (std::size_t at = 0; at < 24; ++at) {
    // The first length puts the tested byte last, with no tail, and steps of 7 then vary the tail.
    // For at = 0 the lengths are 1, 8, 15, 22, 29 and 36.
    for (std::size_t len = at + 1; len <= 40; len += 7) {
      SCOPED_TRACE(testing::Message() << "at " << at << ", length " << len);
      std::string body(len, 'a');
      // One byte becomes two, so the body is now len + 1 long. The two-byte replace further down
      // thus stays in range even when the character ends the body.
      body.replace(at, 1, "\xC3\xA9");
      EXPECT_EQ(sniffExact(body), "UTF-8");
      body.replace(at, 2, "\xE9" "a");
      // E9 opens a three-byte sequence that "a" breaks. The good character added at the end must
      // not outweigh that earlier error.
      EXPECT_EQ(sniffExact(body + "\xC3\xA9"), "windows-1252");
    }
  }
}

TEST(DecodeHtml, EmptyBodyIsEOF) {
  auto got = decodeHtml("", "text/html");
  ASSERT_FALSE(got);
  // Checks the error's identity, which callers can test for, and the next line checks its text.
  EXPECT_TRUE(core::is(got.error(), ErrEOF));
  EXPECT_EQ(got.error().message(), "EOF");
}

TEST(DecodeHtml, Table) {
  struct Case {
    std::string name;
    std::string body;
    std::string contentType;
    std::string want;
  };
  // In the late declaration row, FF makes the body invalid as UTF-8, so only the meta past 2 KiB
  // can lead to UTF-8. The wanted U+FFFD then shows that the declared charset was used, where
  // windows-1252 would have given "ÿ". The first row shows a byte order mark overruling the header
  // and then being dropped from the text.
  const Case cases[] = {
      {"UTF-8 BOM stripped", "\xEF\xBB\xBFhi \xC3\xA9", "text/html; charset=windows-1251", "hi é"},
      {"UTF-16LE BOM stripped", "\xFF\xFEh\0i\0"s, "text/html", "hi"},
      {"windows-1251 from meta", "<meta charset=\"windows-1251\"><p>\xCF\xF0\xE8\xE2\xE5\xF2",
       "text/html", "<meta charset=\"windows-1251\"><p>Привет"},
      {"UTF-8 unchanged", "<p>\xE2\x80\x9Cq\xE2\x80\x9D</p>", "text/html", "<p>“q”</p>"},
      {"declared UTF-8 repaired", "<p>\xFF</p>", "text/html; charset=utf-8", "<p>\uFFFD</p>"},
      {"windows-1252 fallback", "<p>caf\xE9</p>", "", "<p>café</p>"},
      {"late UTF-8 declaration", padTo(kHead, 2 * kKiB) + "<meta charset=utf-8></head><p>It\xE2\x80\x99s \xFF",
       "text/html", padTo(kHead, 2 * kKiB) + "<meta charset=utf-8></head><p>It’s \uFFFD"},
      {"late UTF-8 text", padTo("<p>", 2 * kKiB) + "It\xE2\x80\x99s", "text/html",
       padTo("<p>", 2 * kKiB) + "It’s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decodeHtml(c.body, c.contentType);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

// Text that went through a Latin-1 or windows-1252 decoder and back to UTF-8.
TEST(RepairMisreadUtf8, Table) {
  struct Case {
    const char* name;
    std::string in, want;
  };
  // Each misread character stands for one byte: U+00E2 U+20AC U+2122 are E2 80 99 in windows-1252,
  // which is U+2019 in UTF-8. "Ã©" alone could be real text and stays, but it is repaired once a
  // surer sequence such as E2 80 94 appears in the same text. ED A0 80 would give a surrogate, so
  // it is kept as it was.
  const Case cases[] = {
      {"through Latin-1 (C1 controls)", "let\u00E2\u0080\u0099s go", "let\u2019s go"},
      {"through windows-1252", "let\u00E2\u20AC\u2122s \u00E2\u20AC\u0153go\u00E2\u20AC\u009D",
       "let\u2019s \u201Cgo\u201D"},
      {"the rest of a misread text follows", "caf\u00C3\u00A9\u00C2\u00A0\u00E2\u0080\u0094 ok",
       "caf\u00E9\u00A0\u2014 ok"},
      {"four-byte character", "\u00F0\u0178\u02DC\u20AC!", "\U0001F600!"},
      {"real text with no sure sign kept", "Ã© and Â\u00A0 in a quiz about mojibake",
       "Ã© and Â\u00A0 in a quiz about mojibake"},
      {"plain UTF-8 kept", "caf\u00E9 \u2019 \u2014 \u00C3 alone", "caf\u00E9 \u2019 \u2014 \u00C3 alone"},
      {"surrogate kept", "\u00ED\u00A0\u0080 x \u00E2\u0080\u0099", "\u00ED\u00A0\u0080 x \u2019"},
      {"cut off at the end", "end \u00E2\u0080", "end \u00E2\u0080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The repair works in place, so it gets a copy and c.in stays as it was for the comparison.
    std::string s = c.in;
    // The result must be true just when the text changed. Both arguments may be evaluated in
    // either order, so s may be read before or after the repair; the second comparison makes the
    // expected value the same in both cases.
    EXPECT_EQ(repairMisreadUtf8(s), s != c.in || c.in != c.want);
    EXPECT_EQ(s, c.want);
  }
  // C3 A2, C2 80 and C2 99 are valid UTF-8 for U+00E2, U+0080 and U+0099. The decoder has nothing
  // to replace, so the right quote can only come from the repair that decodeHtml runs afterwards.
  auto page = decodeHtml("<p>It\xC3\xA2\xC2\x80\xC2\x99s</p>", "text/html; charset=utf-8");
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, "<p>It\u2019s</p>");
}

}  // namespace
}  // namespace inkfold::text
