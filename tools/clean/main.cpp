// inkfold-clean-check: runs the cleaning path over saved pages and reports
// every page whose cleaned article fails to render as well-formed XHTML.
//
// usage: inkfold-clean-check [-v] [-body] [FOLDER]
//   FOLDER holds html/<id>.html.gz pages and, optionally, ground-truth.json
//   mapping each <id> to its "url" (else https://example.invalid/ is used).
//   Without FOLDER the shared extraction benchmark is used, and its absence
//   is a skip, not an error.
//   -v prints one line for every page, not only for failures.
//   -body cleans each page's whole body instead of the extracted article.
// Prints "pages P, articles A, failures F". Exit status: 0 when nothing
// failed (or skipped), 1 when some page failed, 2 on a usage error or a
// missing FOLDER.
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "clean/clean.h"
#include "core/error.h"
#include "article/article.h"
#include "html/parse.h"
#include "url/url.h"

namespace {

using namespace inkfold;
namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The inflated bytes of a gzip file; false when they do not inflate.
bool gunzip(const std::string& raw, std::string& out) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  std::vector<char> buf(1 << 16);
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf.data(), buf.size() - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

// Page id → address, from the folder's ground-truth.json when there is one.
nlohmann::json addresses(const fs::path& folder) {
  fs::path file = folder / "ground-truth.json";
  if (!fs::exists(file)) return nlohmann::json::object();
  auto j = nlohmann::json::parse(readFile(file), nullptr, false);
  return j.is_object() ? j : nlohmann::json::object();
}

enum class Outcome { kNoArticle, kClean, kFailed };
enum class Scope { kArticle, kBody };

// Runs one page through the cleaning path; why holds the failure.
Outcome check(const std::string& html, const url::URL& address, Scope scope, std::string& why) {
  auto doc = html::parseDocument(html);
  if (!doc) {
    why = "parse: " + doc.error().message();
    return Outcome::kFailed;
  }
  clean::Prepare(*doc, address);
  html::Node* root = doc->body();
  core::Result<article::Article> article;
  if (scope == Scope::kArticle) {
    article = article::Extract(doc->root(), address);
    if (!article) {
      why = article.error().message();
      return core::is(article.error(), article::ErrNoContent) ? Outcome::kNoArticle : Outcome::kFailed;
    }
    root = article->Content;
  }
  auto tree = clean::Content(root, address);
  if (!tree) {
    why = "content: " + tree.error().message();
    return Outcome::kFailed;
  }
  auto markup = clean::Render(tree->body);
  if (!markup) {
    why = "render: " + markup.error().message();
    return Outcome::kFailed;
  }
  why = std::to_string(markup->size()) + " bytes";
  return Outcome::kClean;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool verbose = false;
  Scope scope = Scope::kArticle;
  while (!args.empty() && (args.front() == "-v" || args.front() == "-body")) {
    if (args.front() == "-v") verbose = true;
    if (args.front() == "-body") scope = Scope::kBody;
    args.erase(args.begin());
  }
  if (args.size() > 1 || (!args.empty() && args.front().starts_with("-"))) {
    std::cerr << "usage: inkfold-clean-check [-v] [-body] [FOLDER]\n";
    return 2;
  }
  fs::path folder = args.empty() ? fs::path(INKFOLD_SHARED_DIR) / "bench" / "extraction" : fs::path(args.front());
  std::error_code ec;
  if (!fs::is_directory(folder / "html", ec)) {
    std::cerr << (args.empty() ? "note: skipped, no folder " : "error: no folder ") << (folder / "html") << "\n";
    return args.empty() ? 0 : 2;
  }
  nlohmann::json urls = addresses(folder);
  std::vector<fs::path> pages;
  for (const auto& e : fs::directory_iterator(folder / "html", ec)) {
    if (e.path().string().ends_with(".html.gz")) pages.push_back(e.path());
  }
  std::sort(pages.begin(), pages.end());
  int articles = 0, failures = 0;
  for (const fs::path& p : pages) {
    std::string id = p.filename().string();
    id.resize(id.size() - std::string(".html.gz").size());
    std::string address = "https://example.invalid/";
    if (urls.contains(id) && urls[id].contains("url") && urls[id]["url"].is_string()) {
      address = urls[id]["url"].get<std::string>();
    }
    auto base = url::Parse(address);
    std::string html, why;
    Outcome outcome = Outcome::kFailed;
    if (!base) {
      why = base.error().message();
    } else if (!gunzip(readFile(p), html)) {
      why = "cannot inflate";
    } else {
      outcome = check(html, *base, scope, why);
    }
    articles += outcome != Outcome::kNoArticle;
    failures += outcome == Outcome::kFailed;
    if (verbose || outcome == Outcome::kFailed) {
      const char* tag = outcome == Outcome::kClean ? "ok" : outcome == Outcome::kNoArticle ? "none" : "FAIL";
      std::cout << tag << " " << id << ": " << why << "\n";
    }
  }
  std::cout << "pages " << pages.size() << ", articles " << articles << ", failures " << failures << "\n";
  return failures == 0 ? 0 : 1;
}
