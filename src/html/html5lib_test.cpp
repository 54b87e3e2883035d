// Conformance against the html5lib tree-construction tests, when present.
// gumbo misses some cases (select contents, leaving SVG/MathML, a few newer
// elements, quirks-mode detection), so this guards the pass count, not 100 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html/html.h"
#include "html/tree_dump.h"

namespace inkfold::html {
namespace {

// One test read from a .dat file; want stays comparable with run()'s result because both are plain
// strings.
struct Case {
  std::string data;
  std::string fragmentContext;  // empty for a whole document
  bool scriptingOff = false;
  std::string want;
};

std::vector<Case> readCases(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<Case> cases;
  std::string line;
  std::string section;
  std::vector<std::string> data, doc;
  // Completes the case at the back of the list. It runs when the next #data line arrives and once
  // more at end of file, since only then are all lines of a case known; the first call finds no
  // case and returns.
  auto finish = [&] {
    if (cases.empty()) return;
    Case& c = cases.back();
    // Newlines go between lines only, so "<p>" and "x" become "<p>\nx" with no newline at the end.
    for (std::size_t i = 0; i < data.size(); ++i) c.data += (i ? "\n" : "") + data[i];
    while (!doc.empty() && doc.back().empty()) doc.pop_back();
    for (const std::string& l : doc) c.want += l + "\n";
    data.clear();
    doc.clear();
  };
  while (std::getline(in, line)) {
    if (line == "#data") {
      finish();
      cases.emplace_back();
      section = line;
      continue;
    }
    // Inside #document a line starting with '#' is kept as tree content. Elsewhere it opens a
    // section, and lines of sections not handled below, such as #errors, are dropped.
    if (section != "#document" && !line.empty() && line[0] == '#') {
      section = line;
      if (line == "#script-off") cases.back().scriptingOff = true;
      continue;
    }
    if (section == "#document" && line == "#document") continue;
    if (line == "#document") {
      section = line;
      continue;
    }
    if (section == "#data") data.push_back(line);
    if (section == "#document-fragment") cases.back().fragmentContext = line;
    if (section == "#document") doc.push_back(line);
  }
  finish();
  return cases;
}

// A parse error comes back as a string too, so one bad case is counted and the loop goes on.
std::string run(const Case& c) {
  if (c.fragmentContext.empty()) {
    auto doc = parseDocument(c.data);
    return doc ? testing::dumpTree(doc->root()) : "error: " + doc.error().message();
  }
  Document doc;
  auto nodes = parseFragment(c.data, doc);
  if (!nodes) return "error: " + nodes.error().message();
  // dumpTree takes a single node, so the fragment's top-level nodes are gathered under one
  // element.
  Node* holder = doc.createElement("body");
  for (Node* n : *nodes) holder->appendChild(n);
  return testing::dumpTree(holder);
}

TEST(Html5lib, TreeConstruction) {
  std::filesystem::path dir =
      std::filesystem::path(INKFOLD_SHARED_DIR) / "testdata/html5lib/tree-construction";
  // With the error_code overload a failed lookup returns false instead of throwing, so the test is
  // skipped.
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << dir << " is absent";
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".dat") files.push_back(e.path());
  }
  // Directory order is unspecified; sorting keeps the failure listing in the same order between
  // runs.
  std::sort(files.begin(), files.end());
  int passed = 0, failed = 0, skipped = 0;
  std::ostringstream failures;
  for (const auto& file : files) {
    for (const Case& c : readCases(file)) {
      // run() gives parseFragment no context element, so only "body" fragments are compared.
      bool otherContext = !c.fragmentContext.empty() && c.fragmentContext != "body";
      if (c.scriptingOff || otherContext) {
        ++skipped;
        continue;
      }
      std::string got = run(c);
      if (got == c.want) {
        ++passed;
      } else {
        ++failed;
        if (std::getenv("HTML5LIB_VERBOSE") != nullptr) {
          failures << "== " << file.filename().string() << "\n" << c.data << "\n-- want\n"
                   << c.want << "-- got\n" << got;
        }
      }
    }
  }
  std::printf("html5lib tree construction: %d passed, %d failed, %d skipped\n%s", passed, failed,
              skipped, failures.str().c_str());
  // Fails when too few cases were read or too many skipped, which tells a reading problem from a
  // parsing one.
  EXPECT_GT(passed + failed, 1000);
  // Measured with gumbo 0.10.1 and our noscript handling; a drop means a regression.
  constexpr int kMinPassed = 1513;
  EXPECT_GE(passed, kMinPassed);
}

}  // namespace
}  // namespace inkfold::html
