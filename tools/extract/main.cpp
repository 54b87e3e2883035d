// inkfold-extract: reads a saved HTML page (gzip-compressed or not), parses
// it, extracts the article and prints its text, one block a line.
//
// usage: inkfold-extract [-url ADDRESS] [-product] [-meta] [-html] [-time] [-explain] [-out PREFIX] FILE
//   -url ADDRESS  the page's address (default https://example.invalid/)
//   -product      run the program's own order: decode (as a page served as
//                 text/html with no charset), parse, prepare, extract, clean;
//                 the text and markup are then those of the cleaned content
//   -meta         print the Article's fields as JSON instead of the text
//   -html         print the content's markup instead of the text
//   -time         print the parse and extraction time in milliseconds to stderr
//   -explain      print the extractor's choices (selections, pruned elements) first
//   -out PREFIX   also write PREFIX.txt (the text) and PREFIX.json (title, author
//                 and the publication day as the book carries them), for scorers;
//                 both are written empty when the page holds no article
// Exit status: 0 with an article, 3 when there is none, 1 on other errors.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "extract/extract.h"
#include "clean/clean.h"
#include "core/error.h"
#include "article/article.h"
#include "html/parse.h"
#include "html/render.h"
#include "text/charset.h"
#include "url/url.h"

namespace {

using namespace inkfold;

struct Options {
  std::string url = "https://example.invalid/";
  std::string file;
  std::string out;
  bool meta = false, html = false, time = false, explain = false, product = false;
};

bool parseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "-url" || a == "--url") && i + 1 < argc) {
      o.url = argv[++i];
    } else if ((a == "-out" || a == "--out") && i + 1 < argc) {
      o.out = argv[++i];
    } else if (a == "-product" || a == "--product") {
      o.product = true;
    } else if (a == "-meta" || a == "--meta") {
      o.meta = true;
    } else if (a == "-html" || a == "--html") {
      o.html = true;
    } else if (a == "-explain" || a == "--explain") {
      o.explain = true;
    } else if (a == "-time" || a == "--time") {
      o.time = true;
    } else if (o.file.empty() && (a.empty() || a[0] != '-')) {
      o.file = a;
    } else {
      return false;
    }
  }
  return !o.file.empty();
}

// The file's bytes, inflated when they are gzip-compressed.
bool readPage(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (raw.size() < 2 || static_cast<unsigned char>(raw[0]) != 0x1f || static_cast<unsigned char>(raw[1]) != 0x8b) {
    out = std::move(raw);
    return true;
  }
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  char buf[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

std::string metaJson(const article::Article& a) {
  nlohmann::json j;
  j["url"] = a.URL;
  j["title"] = a.Title;
  j["author"] = a.Author;
  j["siteName"] = a.SiteName;
  j["description"] = a.Description;
  j["language"] = a.Language;
  j["published"] = extract::formatTimestamp(a.Published);
  j["imageURL"] = a.ImageURL;
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The fields a scorer compares: title, author and the day of publication in
// the page's own time zone ("" when unknown).
std::string scoreJson(const article::Article& a) {
  nlohmann::json j;
  j["title"] = a.Title;
  j["author"] = a.Author;
  j["date"] = extract::formatTimestamp(a.Published).substr(0, 10);
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseArgs(argc, argv, o)) {
    std::cerr << "usage: inkfold-extract [-url ADDRESS] [-product] [-meta] [-html] [-time] [-explain] [-out PREFIX] FILE\n";
    return 2;
  }
  std::string page;
  if (!readPage(o.file, page)) {
    std::cerr << "error: cannot read " << o.file << "\n";
    return 1;
  }
  auto address = url::Parse(o.url);
  if (!address) {
    std::cerr << "error: " << address.error().message() << "\n";
    return 1;
  }
  if (o.product) {
    // Decoding happens before the timed steps, as it does in the program (on fetching).
    auto decoded = text::decodeHtml(page, "text/html");
    if (!decoded) {
      std::cerr << "error: " << decoded.error().message() << "\n";
      return 1;
    }
    page = std::move(*decoded);
  }
  if (o.explain) {
    if (auto d = html::parseDocument(page)) std::cout << extract::explain(d->root(), *address) << "\n";
  }
  auto start = std::chrono::steady_clock::now();
  auto doc = html::parseDocument(page);
  if (!doc) {
    std::cerr << "error: " << doc.error().message() << "\n";
    return 1;
  }
  if (o.product) clean::Prepare(*doc, *address);
  auto parsed = std::chrono::steady_clock::now();
  auto art = article::Extract(doc->root(), *address);
  // In the program's order the book shows the cleaned content, not the extractor's tree.
  std::optional<clean::Tree> cleaned;
  if (art && o.product) {
    auto tree = clean::Content(art->Content, *address);
    if (!tree) {
      std::cerr << "error: cleaning the article: " << tree.error().message() << "\n";
      return 4;
    }
    cleaned = std::move(*tree);
  }
  auto done = std::chrono::steady_clock::now();
  if (o.time) {
    using ms = std::chrono::duration<double, std::milli>;
    std::fprintf(stderr, "time: parse %.2f ms, extract %.2f ms\n", ms(parsed - start).count(),
                 ms(done - parsed).count());
  }
  if (!art) {
    if (!o.out.empty() && (!writeFile(o.out + ".txt", "") || !writeFile(o.out + ".json", "{}\n"))) return 1;
    std::cerr << "error: " << art.error().message() << "\n";
    return 3;
  }
  if (!o.out.empty()) {
    std::string text = extract::blockText(cleaned ? cleaned->body : art->Content) + "\n";
    if (!writeFile(o.out + ".txt", text) || !writeFile(o.out + ".json", scoreJson(*art) + "\n")) {
      std::cerr << "error: cannot write " << o.out << ".txt or .json\n";
      return 1;
    }
  }
  if (o.meta) {
    std::cout << metaJson(*art) << "\n";
  } else if (o.html) {
    auto markup = cleaned ? clean::Render(cleaned->body) : html::renderHtml(art->Content);
    std::cout << (markup ? *markup : markup.error().message()) << "\n";
  } else {
    std::cout << extract::blockText(cleaned ? cleaned->body : art->Content) << "\n";
  }
  return 0;
}
