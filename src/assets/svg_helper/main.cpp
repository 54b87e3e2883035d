// inkfold-svg: draws the SVG on standard input and writes its pixels on
// standard output, as protocol.h describes. It limits its own CPU time and
// memory before it reads a byte, so a hostile document costs at most a few
// seconds and cannot take the machine's memory.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "assets/svg_helper/draw.h"
#include "assets/svg_helper/protocol.h"

namespace {

namespace helper = inkfold::assets::svghelper;

constexpr int kExitUsage = 2;
constexpr int kExitIo = 3;

// Lowers a limit to soft and hard; one already lower stays as it is.
bool setLimit(int resource, rlim_t soft, rlim_t hard) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0) return false;
  limit.rlim_max = std::min(limit.rlim_max, hard);
  limit.rlim_cur = std::min({limit.rlim_cur, soft, limit.rlim_max});
  return setrlimit(resource, &limit) == 0;
}

// CPU time, memory and no core files; dies with its parent and
// never gains privileges through exec.
bool limitSelf() {
  const rlim_t cpu = helper::kCpuSeconds;
  bool ok = setLimit(RLIMIT_CPU, cpu, cpu + 1) && setLimit(RLIMIT_CORE, 0, 0);
#ifndef INKFOLD_SVG_HELPER_NO_ADDRESS_LIMIT
  ok = ok && setLimit(RLIMIT_AS, helper::kAddressSpace, helper::kAddressSpace);
#endif
  ok = ok && prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
  // inkfold closes them when it starts the helper; this covers anyone else's start.
  (void)close_range(3, ~0U, 0);
  return ok;
}

bool parseSide(const char* text, int& side) {
  std::string_view s(text);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), side);
  return ec == std::errc() && end == s.data() + s.size() && side > 0 && side <= 1 << 15;
}

// The whole of standard input, or false when it is unreadable or over the cap.
bool readInput(std::string& into) {
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || into.size() + static_cast<std::size_t>(n) > helper::kMaxInput) return false;
    into.append(buf, static_cast<std::size_t>(n));
  }
}

bool writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void appendLE32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xff);
}

int fail(std::string_view message) {
  std::string frame(1, helper::kFailure);
  frame += message.substr(0, helper::kMaxMessage);
  return writeAll(frame) ? helper::kExitFailure : kExitIo;
}

int answer(const inkfold::assets::Picture& pic) {
  std::string head(1, helper::kPicture);
  appendLE32(head, static_cast<std::uint32_t>(pic.width));
  appendLE32(head, static_cast<std::uint32_t>(pic.height));
  std::string_view pixels(reinterpret_cast<const char*>(pic.pix.data()), pic.pix.size());
  return writeAll(head) && writeAll(pixels) ? helper::kExitPicture : kExitIo;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The helper's environment is empty, so the leak checker's settings are built
// in. Two libraries' leaks are bounded and not ours: fontconfig (the text
// layout's font lookup) keeps its configuration and cache for the life of the
// process, and libxml2 keeps the values of declared entities (about 100 bytes
// each). Used suppressions are not listed: the helper's standard error is inkfold's.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:xmlParseEntityValue\n";
}
extern "C" const char* __lsan_default_options();
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
  if (!limitSelf()) return fail("cannot set the helper's limits");
  int boxWidth = 0, boxHeight = 0;
  if (argc != 3 || !parseSide(argv[1], boxWidth) || !parseSide(argv[2], boxHeight)) {
    fail("usage: inkfold-svg <box width> <box height> < picture.svg");
    return kExitUsage;
  }
  std::string svg;
  if (!readInput(svg)) return fail("cannot read the whole picture (unreadable, or over 32 MiB)");
  auto pic = helper::drawSVG(svg, boxWidth, boxHeight);
  if (!pic) return fail(pic.error().message());
  return answer(*pic);
}
