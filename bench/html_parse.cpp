// Parse timings: every page of the extraction benchmark (median and max of
// parseDocument, and of the markup scan alone), then synthetic hostile pages
// just inside and just outside the parser's limits.
//   bench_html_parse [pages-folder]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "html/html.h"
#include "html/preparse.h"

namespace {

using Clock = std::chrono::steady_clock;
using inkfold::html::ParseMode;
namespace detail = inkfold::html::detail;

// Returns an empty string if the file can't be opened. A read error ends the loop like the end of
// the file does, so the text unpacked up to that point is returned.
std::string gunzip(const std::filesystem::path& path) {
  std::string out;
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  gzclose(f);
  return out;
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The fastest of three runs of fn, in milliseconds.
double best(const std::function<void()>& fn) {
  // Starts above any real timing, so the first run always replaces it.
  double b = 1e300;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    fn();
    b = std::min(b, msSince(start));
  }
  return b;
}

// Takes a copy, so sorting leaves the caller's list in page order. An empty list gives 0; four
// values give the third smallest, the upper of the middle two.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Each page is unpacked before its timers start, so disk and gzip time stay out of both figures.
// Every page adds one entry to parse and one to scan, a refused page included.
void realPages(const std::filesystem::path& dir) {
  std::vector<double> parse, scan;
  std::size_t bytes = 0, largest = 0;
  std::string slowest;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".gz") continue;
    std::string html = gunzip(e.path());
    bytes += html.size();
    largest = std::max(largest, html.size());
    bool ok = true;
    // The lambda runs three times and ok keeps the outcome of the last run.
    parse.push_back(best([&] { ok = inkfold::html::parseDocument(html).has_value(); }));
    if (!ok) std::printf("REFUSED %s\n", e.path().filename().c_str());
    // The new timing is already in the list, so this holds just when it equals the maximum so far;
    // on a tie the later page is named. The search happens outside the timed part.
    if (parse.back() >= *std::max_element(parse.begin(), parse.end())) {
      slowest = e.path().filename().string() + " (" + std::to_string(html.size()) + " bytes)";
    }
    scan.push_back(best([&] {
      // A fresh result object for each run keeps one scan from reusing what the last one filled
      // in; its construction is part of the time.
      detail::PreparedSource src;
      (void)detail::prepareSource(html, ParseMode::kHtml, detail::defaultLimits(), src);
    }));
  }
  std::printf("%zu pages, %.1f MB, largest %zu bytes\n", parse.size(), bytes / 1e6, largest);
  std::printf("parseDocument: median %.2f ms, max %.2f ms (%s)\n", median(parse),
              *std::max_element(parse.begin(), parse.end()), slowest.c_str());
  std::printf("markup scan:   median %.3f ms, max %.3f ms\n", median(scan),
              *std::max_element(scan.begin(), scan.end()));
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The differing ids matter: the HTML standard keeps at most three identical elements in its list
// of active formatting elements, so 990 equal tags would leave three entries there, while these
// leave one each.
std::string distinctFonts(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "<font id=" + std::to_string(i) + ">";
  return out;
}

// Each input is parsed three times for the fastest time and then scanned once more for its work
// count. A refusal is a normal result here: its message is printed in place of "parsed".
void hostile() {
  struct Case {
    const char* name;
    std::string in;
  } cases[] = {
      {"4,900 nested divs", repeat("<div>", 4900)},
      {"5,100 nested divs", repeat("<div>", 5100)},
      {"990 unclosed b + 20 MB text", repeat("<b>", 990) + std::string(20 << 20, 'x')},
      {"4,000 divs + b + 20 kB text", repeat("<div>", 4000) + "<b>" + std::string(20000, 'x')},
      {"4,000 divs + b + 30 kB text", repeat("<div>", 4000) + "<b>" + std::string(30000, 'x')},
      {"4,900 divs + 5,000 end tags", repeat("<div>", 4900) + repeat("</li>", 5000)},
      {"4,900 divs + 3,000 <i></i>", repeat("<div>", 4900) + repeat("<i></i>", 3000)},
      {"990 fonts + 30 paragraphs", "<p>" + distinctFonts(990) + "</p>" + repeat("<p>x</p>", 30)},
      {"10 fonts + 4,900 paragraphs", "<p>" + distinctFonts(10) + "</p>" + repeat("<p>x</p>", 4900)},
      {"990 distinct fonts", distinctFonts(990)},
      {"16 tags of 990 attributes", [] {
         // Produces one tag of the form <div a0 a1 ... a989> and repeats it 16 times, 15,840
         // attributes in all, with no name used twice within a tag.
         std::string one = "<div";
         for (int i = 0; i < 990; ++i) one += " a" + std::to_string(i);
         return repeat(one + ">", 16);
       }()},
      {"4,900 body tags", [] {
         // By the HTML standard, a further body tag adds the attributes that the existing body
         // element lacks. As each tag here brings a new name, none can be dropped as a duplicate.
         std::string s;
         for (int i = 0; i < 4900; ++i) s += "<body a" + std::to_string(i) + ">";
         return s;
       }()},
      {"nested ul/li 2,400", repeat("<ul><li>", 2400)},
      {"adoption b/div 2,400", repeat("<b><div>", 2400) + repeat("</b>", 2400)},
      {"table text 4,900", "<table>" + repeat("x<i>", 4900)},
      {"100,000 unclosed b", repeat("<b>", 100000)},
      {"a million nested divs", repeat("<div>", 1000000)},
  };
  std::printf("\nhostile markup (fastest of 3):\n");
  for (const auto& c : cases) {
    std::string result;
    double ms = best([&] {
      auto doc = inkfold::html::parseDocument(c.in);
      result = doc ? "parsed" : doc.error().message();
    });
    // This extra scan is untimed and serves only to fill src.stats. Its return value is ignored,
    // so a work figure is printed for refused inputs too.
    detail::PreparedSource src;
    (void)detail::prepareSource(c.in, ParseMode::kHtml, detail::defaultLimits(), src);
    std::printf("%-30s %8.1f ms  work %11llu  %s\n", c.name, ms,
                static_cast<unsigned long long>(src.stats.work), result.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A folder given on the command line replaces the default under the shared directory.
  std::filesystem::path dir = argc > 1 ? std::filesystem::path(argv[1])
                                       : std::filesystem::path(INKFOLD_SHARED_DIR) /
                                             "bench/extraction/html";
  // The overload taking an error code returns false instead of throwing when the path can't be
  // examined, so the synthetic cases still run.
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) {
    realPages(dir);
  } else {
    std::printf("%s is absent: no real pages\n", dir.c_str());
  }
  hostile();
  return 0;
}
