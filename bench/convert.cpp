// Times the picture conversion on two made-up inputs: a 3000 × 2000 colour
// photograph (JPEG) and a 1000 × 800 diagram (PNG). Prints the median of
// several runs of each, in wall-clock and in CPU time (the latter is steadier
// on a busy machine). Build with -DINKFOLD_BENCH=ON and a Release build type.
#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "assets/convert.h"

namespace {

using Clock = std::chrono::steady_clock;

// The noise generator starts from a fixed seed, so each run gets the same picture. With w = 3000
// and h = 2000, red peaks at 199 + 23 = 222, green at 179 + 23 + 30 = 232 and blue at 119 + 23 +
// 60 = 202, so the modulo never wraps and the gradients stay smooth.
std::string photoJpeg(int w, int h) {
  std::vector<unsigned char> rgb;
  rgb.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  std::uint32_t noise = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Unsigned arithmetic wraps at 32 bits by definition. The next line takes the upper half
      // because the low bits of such a generator repeat after short cycles.
      noise = noise * 1103515245u + 12345u;
      int n = static_cast<int>((noise >> 16) % 24);
      rgb.push_back(static_cast<unsigned char>((x * 200 / w + n) % 256));
      rgb.push_back(static_cast<unsigned char>((y * 180 / h + n + 30) % 256));
      rgb.push_back(static_cast<unsigned char>(((x + y) * 120 / (w + h) + n + 60) % 256));
    }
  }
  tjhandle t = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // Pitch 0 means tightly packed rows. The null buf makes TurboJPEG allocate the output, which is
  // why it goes back through tjFree.
  if (tjCompress2(t, rgb.data(), w, 0, h, TJPF_RGB, &buf, &size, TJSAMP_420, 85, 0) != 0) std::abort();
  std::string out(reinterpret_cast<char*>(buf), size);
  tjFree(buf);
  tjDestroy(t);
  return out;
}

std::string diagramPng(int w, int h) {
  std::vector<unsigned char> rgb;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Black is tested first, so it wins where lines cross: x = 81, y = 60 is black, while x =
      // 81, y = 61 is the grey 140 that softens the edge.
      unsigned char v = (x % 80 == 0 || y % 60 == 0) ? 0 : (x % 80 == 1 || y % 60 == 1) ? 140 : 255;
      rgb.insert(rgb.end(), {v, v, v});
    }
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  // Without this option the encoder has no memory buffer to hand out after encoding.
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
  spng_set_ihdr(ctx, &ihdr);
  if (spng_encode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) std::abort();
  std::size_t len = 0;
  int err = 0;
  void* png = spng_get_png_buffer(ctx, &len, &err);
  std::string out(static_cast<char*>(png), len);
  std::free(png);
  spng_ctx_free(ctx);
  return out;
}

void timeIt(const char* name, const std::string& bytes, int runs) {
  std::vector<double> ms, cpu;
  std::string kind;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    std::clock_t cpuStart = std::clock();
    auto out = inkfold::assets::convert(inkfold::core::Context(), bytes, false, inkfold::device::DefaultProfile);
    // std::clock counts the CPU time of the whole process, helper threads included, so this figure
    // can exceed the wall-clock one.
    cpu.push_back(static_cast<double>(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!out) {
      std::fprintf(stderr, "%s: %s\n", name, out.error().message().c_str());
      std::exit(1);
    }
    kind = out->mediaType;
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  // With 15 runs, index 7 is the true median; an even count would give the upper of the two middle
  // values. At least one run is needed for these indexes to exist.
  std::printf("%-24s median %7.1f ms wall, %7.1f ms CPU, of %d runs (%s)\n", name, ms[ms.size() / 2],
              cpu[cpu.size() / 2], runs, kind.c_str());
}

}  // namespace

int main() {
  timeIt("photo 3000x2000 jpeg", photoJpeg(3000, 2000), 15);
  timeIt("diagram 1000x800 png", diagramPng(1000, 800), 15);
  return 0;
}
