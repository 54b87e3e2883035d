/*
 * Table-driven tests for the media type parser and the content sniffer. Each test walks an array
 * of cases and puts the row's input in a SCOPED_TRACE, so that a failure names the row behind it.
 * The two parser tests also run mediaTypeOf on the same inputs, which ties its answer to the
 * parser's: the same type on success, and on failure either the type part or an empty string. Rows
 * share no state, so their order does not matter.
 */
#include "text/mime.h"

#include <gtest/gtest.h>

#include <string>

namespace inkfold::text {
namespace {

using namespace std::string_literals;
using Params = std::map<std::string, std::string>;

TEST(ParseMediaType, Accepts) {
  struct Case {
    std::string input;
    std::string type;
    // Compared as a whole map, so an unexpected extra parameter fails a row just as a missing one
    // does.
    Params params;
  };
  // A backslash escapes a quote in the note row but stays in the path row, where it stands before
  // a letter. The pieces title*0 and title*1* join by number: "a " plus the decoded %41 gives "a
  // A".
  const Case cases[] = {
      {"text/html", "text/html", {}},
      {"Text/HTML; Charset=UTF-8", "text/html", {{"charset", "UTF-8"}}},
      {" text/html ; charset = \"utf-8\" ", "text/html", {{"charset", "utf-8"}}},
      {"text/html\xC2\xA0", "text/html", {}},  // Unicode white space is trimmed too
      {"text", "text", {}},
      {"text/html;", "text/html", {}},
      {"text/html; charset=utf-8; ", "text/html", {{"charset", "utf-8"}}},
      {"text/html; charset=utf-8; charset=utf-8", "text/html", {{"charset", "utf-8"}}},
      {"application/xhtml+xml; q=0.9; level=1", "application/xhtml+xml", {{"level", "1"}, {"q", "0.9"}}},
      {"text/plain; note=\"a \\\"b\\\" ;c\"", "text/plain", {{"note", "a \"b\" ;c"}}},
      {"text/plain; path=\"C:\\dir\\f.txt\"", "text/plain", {{"path", "C:\\dir\\f.txt"}}},
      {"text/plain; empty=\"\"", "text/plain", {{"empty", ""}}},
      {"text/plain; title*=utf-8''%E2%82%AC%20x", "text/plain", {{"title", "€ x"}}},
      {"text/plain; title*0=\"a \"; title*1*=%41", "text/plain", {{"title", "a A"}}},
      {"text/plain; title*=latin1''x", "text/plain", {}},  // unsupported charset: dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto got = parseMediaType(c.input);
    // The lines below read through got, so a failed parse has to end the test here.
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->type, c.type);
    EXPECT_EQ(got->params, c.params);
    EXPECT_EQ(mediaTypeOf(c.input), c.type);
  }
}

// Three kinds of failure are told apart: an unreadable type part, a malformed parameter that
// leaves the type readable, and a repeated name with another value, which leaves no type and is
// not ErrInvalidMediaParameter.
TEST(ParseMediaType, Rejects) {
  struct Case {
    std::string input;
    std::string mediaTypeOf;  // the type part still readable, or ""
    bool badParameter;        // the error is ErrInvalidMediaParameter
  };
  // Without a semicolon, "text/html charset=utf-8" fails as a type part, not as a parameter.
  // "text/html;;" fails although a single trailing semicolon is accepted. a and A clash because
  // names are lower-cased before they are compared.
  const Case cases[] = {
      {"", "", false},
      {"; charset=utf-8", "", false},
      {"/html", "", false},
      {"text/", "", false},
      {"text/html/x", "", false},
      {"te xt/html", "", false},
      {"text/html charset=utf-8", "", false},
      {"text/html; charset", "text/html", true},
      {"text/html; charset=", "text/html", true},
      {"text/html; =utf-8", "text/html", true},
      {"text/html;;", "text/html", true},
      {"text/html; charset=\"utf-8", "text/html", true},
      {"text/html; charset=\"a\nb\"", "text/html", true},
      {"text/html; charset=utf 8", "text/html", true},
      {"text/html; a=1; A=2", "", false},  // a repeated name with another value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto got = parseMediaType(c.input);
    ASSERT_FALSE(got);
    // Compared as booleans, so rows with false also check that the parameter error is not
    // reported.
    EXPECT_EQ(core::is(got.error(), ErrInvalidMediaParameter), c.badParameter) << got.error().message();
    EXPECT_EQ(mediaTypeOf(c.input), c.mediaTypeOf);
  }
}

TEST(IsHTML, Table) {
  struct Case {
    std::string contentType;
    bool want;
  };
  // "text/html; charset" is false although mediaTypeOf still reads "text/html" from it: the
  // parameters must parse too. "text/htmlx" shows that the whole type is compared, not a prefix.
  const Case cases[] = {
      {"text/html", true},
      {"text/html; charset=utf-8", true},
      {"TEXT/HTML;charset=\"UTF-8\"", true},
      {"application/xhtml+xml", true},
      {"text/html; charset", false},  // readable type, malformed parameter
      {"text/html; a=1; a=2", false},
      {"text/plain", false},
      {"text/htmlx", false},
      {"text", false},
      {"", false},
      {"image/png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType);
    EXPECT_EQ(isHTML(c.contentType), c.want);
  }
}

TEST(SniffContentType, Table) {
  const std::string html = "text/html; charset=utf-8";
  const std::string text = "text/plain; charset=utf-8";
  struct Case {
    std::string data;
    std::string want;
  };
  // Rows that hold a NUL byte need the s suffix, since a plain literal would end at the first NUL.
  // The video/mp4 literal is split after \x18 because the f of "ftyp" would otherwise be read as
  // another hex digit. The byte order mark row expects plain text despite its <html>: the mark
  // wins over the tag. In the last row the NUL is byte 513, just past the part that is examined.
  const Case cases[] = {
      {"<!DOCTYPE html><html>", html},
      {" \r\n\t<HTML><body>", html},
      {"<head>", html},
      {"<script src=x>", html},
      {"<a href=x>", html},
      {"<B>bold", html},
      {"<p>para", html},
      {"<br>", html},
      {"<!-- note -->", html},
      {"<html", text},   // no byte after the tag name
      {"<htmlx>", text},  // the name must end with a space or '>'
      {"<b/>", text},
      {"<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"  <?xml", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xFE\xFF\0A"s, "text/plain; charset=utf-16be"},
      {"\xFF\xFE\x41\0"s, "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBF<html>", "text/plain; charset=utf-8"},
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a\x01\0"s, "image/gif"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"BM\x36\0\0\0"s, "image/bmp"},
      {"\0\0\x01\0\x01\0"s, "image/x-icon"},
      {"ID3\x03", "audio/mpeg"},
      {"OggS\0\x02"s, "application/ogg"},
      {"RIFF\x24\0\0\0WAVEfmt "s, "audio/wave"},
      {"\0\0\0\x18" "ftypmp42\0\0\0\0mp42isom"s, "video/mp4"},
      {"\x1A\x45\xDF\xA3", "video/webm"},
      {"wOF2", "font/woff2"},
      {"PK\x03\x04", "application/zip"},
      {"\x1F\x8B\x08\0"s, "application/x-gzip"},
      {"hello world", text},
      {"", text},
      {"\0\x01binary"s, "application/octet-stream"},
      {"bell\x07", "application/octet-stream"},
      {"\x1B$B$3\x1B(B", text},  // ESC is allowed: ISO-2022-JP text uses it
      {std::string(512, 'a') + '\0', text},  // only the first 512 bytes count
  };
  for (const Case& c : cases) {
    // The data may hold NUL and control bytes, which PrintToString shows as escapes.
    SCOPED_TRACE(testing::PrintToString(c.data));
    EXPECT_EQ(sniffContentType(c.data), c.want);
  }
}

}  // namespace
}  // namespace inkfold::text
