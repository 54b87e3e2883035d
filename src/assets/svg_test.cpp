// The SVG helper as inkfold runs it: the pixels that come back, the failures
// and limits of the helper, and the stop that ends a drawing. Stand-in helpers
// (small shell scripts) play the parts the real one never plays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assets/convert.h"
#include "assets/svg_helper/draw.h"
#include "core/testing/temp_folder.h"

namespace inkfold::assets {
namespace {

namespace fs = std::filesystem;
constexpr device::Profile kProfile = device::DefaultProfile;

// A small document whose filters take minutes to draw: each rectangle blurs
// and dilates over thousands of pixels.
std::string slowSvg(int rects) {
  std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000'><filter id='f'>"
                  "<feGaussianBlur stdDeviation='5000'/><feMorphology radius='1000'/></filter>";
  for (int i = 0; i < rects; ++i) s += "<rect width='1000' height='1000' filter='url(#f)'/>";
  return s + "</svg>";
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A temporary folder for stand-in helpers and what they leave behind.
class SvgHelper : public ::testing::Test {
 protected:
  // An executable shell script with this body; the helper runs with an empty
  // environment, so the body names programs by their full paths.
  std::string script(const std::string& name, const std::string& body) {
    fs::path path = folder_.path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  core::testing::TempFolder folder_{"inkfold-svg-test"};
};

TEST_F(SvgHelper, DrawsTheSamePixelsAsTheLibraryInProcess) {
  auto helper = svgHelperPath();
  ASSERT_TRUE(helper) << helper.error().message();
  const std::string svgs[] = {
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 30'><rect x='5' y='5' width='20' height='10' "
      "fill='#c04020' fill-opacity='0.5'/><circle cx='30' cy='20' r='8' stroke='navy'/></svg>",
      "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='120'><linearGradient id='g'>"
      "<stop offset='0' stop-color='white'/><stop offset='1' stop-color='black' stop-opacity='0.2'/></linearGradient>"
      "<rect width='300' height='120' fill='url(#g)'/><text x='10' y='80' font-size='60'>Figure 1</text></svg>",
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 5000'><path d='M0 0 L100 5000' stroke='red'/></svg>",
  };
  for (const std::string& svg : svgs) {
    SCOPED_TRACE(svg);
    auto inProcess = svghelper::drawSVG(svg, kProfile.MaxImageWidth, kProfile.MaxImageHeight);
    ASSERT_TRUE(inProcess) << inProcess.error().message();
    auto drawn = rasterizeSVGWith(core::Context(), *helper, svg, kProfile);
    ASSERT_TRUE(drawn) << drawn.error().message();
    EXPECT_EQ(drawn->width, inProcess->width);
    EXPECT_EQ(drawn->height, inProcess->height);
    EXPECT_EQ(drawn->layout, PixelLayout::kRGBA8Premul);
    EXPECT_TRUE(drawn->pix == inProcess->pix);
  }
}

TEST_F(SvgHelper, FailuresBecomeErrorsThatSayWhy) {
  auto program = svgHelperPath();
  ASSERT_TRUE(program) << program.error().message();
  const std::string missing = folder_.at("inkfold-svg");
  struct Case {
    const char* name;
    std::string helper;
    std::string svg;
    std::string message;
  } cases[] = {
      {"damaged document", *program, "<svg xmlns='http://www.w3.org/2000/svg'><rect></svg>",
       "damaged SVG image: " + svghelper::drawSVG("<svg xmlns='http://www.w3.org/2000/svg'><rect></svg>", 9, 9)
                                   .error()
                                   .message()},
      {"too large to send", *program, std::string(33u << 20, ' '), "damaged SVG image: larger than 32 MiB"},
      {"missing helper", missing, "<svg/>",
       "cannot draw SVG images: the helper program " + missing + ": No such file or directory"},
      {"helper crashes", script("crash", "kill -SEGV $$"), "<svg/>",
       "SVG image could not be drawn: its drawing program stopped with signal 11 (Segmentation fault)"},
      {"helper fails without a word", script("false", "exit 1"), "<svg/>",
       "SVG image could not be drawn: its drawing program ended with status 1"},
      {"answer too short", script("short", "printf 'P\\002\\000\\000\\000'"), "<svg/>",
       "SVG image could not be drawn: its drawing program gave a malformed answer"},
      {"answer never ends", script("endless", "exec /bin/cat /dev/zero"), "<svg/>",
       "SVG image could not be drawn: its drawing program gave a malformed answer"},
      {"canvas beyond the box", script("wide", "printf 'P\\377\\377\\000\\000\\001\\000\\000\\000'"), "<svg/>",
       "SVG image could not be drawn: its drawing program gave a malformed answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pic = rasterizeSVGWith(core::Context(), c.helper, c.svg, kProfile);
    ASSERT_FALSE(pic);
    EXPECT_EQ(pic.error().message(), c.message);
  }
}

// Several copies of the slow filter: far beyond the CPU limit however fast the machine.
TEST_F(SvgHelper, HostileFiltersMeetTheTimeLimit) {
  auto pic = rasterizeSVG(core::Context(), slowSvg(5), kProfile);
  ASSERT_FALSE(pic);
  EXPECT_TRUE(core::is(pic.error(), errSvgTooSlow)) << pic.error().message();
  EXPECT_EQ(pic.error().message(), "SVG image takes too long to draw");
}

// A stand-in that writes down its process id and sleeps: what it can see of
// inkfold, and that a stop ends it for good.
TEST_F(SvgHelper, StopKillsAndReapsTheHelperWhichSeesNothingOfOurs) {
  const fs::path pidFile = folder_.path() / "pid";
  std::string helper = script("sleeper", "echo $$ > " + pidFile.string() + ".part && /bin/mv " + pidFile.string() +
                                             ".part " + pidFile.string() + " && exec /bin/sleep 60");
  const int inherited = dup(STDOUT_FILENO);  // no close-on-exec: the helper must not get it anyway
  ASSERT_GE(inherited, 0);
  setenv("INKFOLD_SVG_TEST_SECRET", "x", 1);

  core::Context ctx;
  std::string pid, environment;
  std::vector<std::string> fds;
  std::thread watcher([&] {
    for (int i = 0; i < 2000 && pid.empty(); ++i) {  // 20 s at most, a guard against a hang
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      pid = slurp(pidFile);
    }
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // until sleep has replaced the shell
    const fs::path proc = fs::path("/proc") / pid;
    environment = slurp(proc / "environ");
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(proc / "fd", ec)) fds.push_back(fd.path().filename().string());
    std::sort(fds.begin(), fds.end());
    ctx.Cancel();
  });
  auto pic = rasterizeSVGWith(ctx, helper, "<svg/>", kProfile);
  watcher.join();
  close(inherited);
  unsetenv("INKFOLD_SVG_TEST_SECRET");

  ASSERT_FALSE(pic);
  EXPECT_TRUE(core::is(pic.error(), core::Canceled)) << pic.error().message();
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(environment.find("INKFOLD_SVG_TEST_SECRET"), std::string::npos) << environment;
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_FALSE(fs::exists(fs::path("/proc") / pid)) << "the helper is still there, running or as a zombie";
}

TEST_F(SvgHelper, StoppedRunDrawsNothing) {
  core::Context ctx;
  ctx.Cancel();
  auto pic = rasterizeSVG(ctx, "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'/>", kProfile);
  ASSERT_FALSE(pic);
  EXPECT_TRUE(core::is(pic.error(), core::Canceled)) << pic.error().message();
}

}  // namespace
}  // namespace inkfold::assets

#if defined(__SANITIZE_ADDRESS__)
// The in-process drawing of text loads fontconfig, which keeps its
// configuration and cache for the life of the process and never frees them;
// libxml2 loses an entity's value when its reader stops at a declaration.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:xmlParseEntityValue\n";
}
#endif
