// Picture conversion: time and memory. Times assets::convert on pictures made
// here (a 12-megapixel photograph as JPEG, a 4000 × 3000 PNG with alpha, a
// line-art PNG, an animated GIF, an SVG) next to bare library decodes of the
// photograph and of the PNG, and an SVG icon drawn in process and by the
// helper. With --peak it instead measures, in a child process of
// its own so the generated inputs do not count, the peak resident memory of
// converting eight such photographs at once on eight threads.
//
//   picture_convert --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//   picture_convert --peak
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <spawn.h>
#include <spng.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assets/convert.h"

// Declared by hand, as POSIX leaves this to the program; peakParent passes it on so that the child
// inherits the environment.
extern char** environ;

namespace {

using Bytes = std::vector<unsigned char>;

// Advances the caller's state and returns its upper 16 bits, 0 to 65535. The lower bits are
// dropped because they repeat after short cycles.
std::uint32_t nextNoise(std::uint32_t& s) {
  s = s * 1103515245u + 12345u;
  return s >> 16;
}

// Smooth shading, a few hard-edged shapes and sensor-like noise: compresses
// and decodes like a photograph, not like a flat test card.
Bytes photoPixels(int w, int h, int channels) {
  // One byte per channel: 4000 × 3000 with four channels takes 48,000,000 bytes.
  Bytes px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(channels));
  std::uint32_t seed = 12345;
  std::size_t i = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The remainder runs from 0 to 20, so the noise is centred on zero, from -10 to 10. One
      // value serves all colour channels of a pixel, which varies brightness and not hue.
      int n = static_cast<int>(nextNoise(seed) % 21) - 10;
      int dx = x - w / 3, dy = y - h / 2;
      // Compares squared distances, which avoids a square root. At 4000 × 3000 the centre is
      // (1333, 1500) and the radius 750.
      bool disc = dx * dx + dy * dy < (h / 4) * (h / 4);
      // At 4000 × 3000 red runs from 20 to 219, green from 40 to 219 and blue from 60 to 209.
      int base[4] = {x * 200 / w + 20, y * 180 / h + 40, (x + y) * 150 / (w + h) + 60, 255};
      // The commas make all three assignments depend on the if. At the disc's centre, red goes
      // from 86 to 187 and blue from 120 to 80, which gives the hard edge.
      if (disc) base[0] = 230 - base[0] / 2, base[1] = 90, base[2] = 40 + base[2] / 3;
      if (channels == 4) base[3] = disc ? 255 : (x * 255 / w);  // soft alpha ramp outside the disc
      for (int c = 0; c < channels; ++c) {
        // Alpha gets no noise, so the disc stays fully opaque at 255 and the ramp stays smooth.
        // The present colours plus noise already fit a byte; the clamp on the next line matters if
        // they are changed.
        int v = c == 3 ? base[3] : base[c] + n;
        px[i++] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return px;
}

// Expects three channels per pixel in tightly packed rows, as photoPixels makes them. A failure
// aborts, since no benchmark could run without its input.
std::string jpegOf(const Bytes& rgb, int w, int h) {
  tjhandle t = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  if (tjCompress2(t, rgb.data(), w, 0, h, TJPF_RGB, &buf, &size, TJSAMP_420, 88, 0) != 0) std::abort();
  std::string out(reinterpret_cast<char*>(buf), size);
  tjFree(buf);
  tjDestroy(t);
  return out;
}

// px must hold w × h pixels with the channels that colorType implies: one for grayscale, four for
// truecolour with alpha. SPNG_FMT_PNG takes the samples in the layout given in the header and
// converts nothing.
std::string pngOf(const Bytes& px, int w, int h, int colorType) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 8, static_cast<std::uint8_t>(colorType), 0, 0, 0};
  spng_set_ihdr(ctx, &ihdr);
  if (spng_encode_image(ctx, px.data(), px.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) std::abort();
  std::size_t len = 0;
  int err = 0;
  void* buf = spng_get_png_buffer(ctx, &len, &err);
  std::string out(static_cast<char*>(buf), len);
  // The caller owns the buffer that spng_get_png_buffer returns. It must be freed here, since
  // freeing the context doesn't do it.
  std::free(buf);
  spng_ctx_free(ctx);
  return out;
}

// A 1600 × 1200 diagram: white ground, black grid lines and grey boxes.
std::string lineArtPng() {
  const int w = 1600, h = 1200;
  Bytes px(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char v = 255;
      // Boxes fill every third 200 × 150 cell along the diagonals, such as (0,0), (3,0) and (1,2),
      // leaving a margin at the left and top of each.
      if ((x / 200 + y / 150) % 3 == 0 && x % 200 > 20 && y % 150 > 20) v = 200;
      // Runs after the box test so that lines cross over boxes: x = 100, y = 50 is first set to
      // 200 and then to 0. Lines are two pixels wide.
      if (x % 100 < 2 || y % 75 < 2) v = 0;
      px[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = v;
    }
  }
  return pngOf(px, w, h, SPNG_COLOR_TYPE_GRAYSCALE);
}

// Output callback for giflib. UserData is the string given to EGifOpen, and returning len reports
// that every byte was written.
int gifWrite(GifFileType* g, const GifByteType* data, int len) {
  static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
  return len;
}

// 800 × 600, 8 frames of a moving band over a dithered background.
std::string animatedGif() {
  const int w = 800, h = 600, frames = 8;
  std::string out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, gifWrite, &err);
  // Selects GIF89a, the version that has the graphics control extension used below. It must
  // precede EGifPutScreenDesc, which writes the version into the file.
  EGifSetGifVersion(g, true);
  std::vector<GifColorType> colours(16);
  for (int i = 0; i < 16; ++i) {
    auto v = static_cast<GifByteType>(i * 17);
    // Multiplying by 17 spreads 0 to 15 evenly over 0 to 255. The band's index 15 becomes (255, 0,
    // 255).
    colours[static_cast<std::size_t>(i)] = {v, static_cast<GifByteType>(255 - v), v};
  }
  ColorMapObject* map = GifMakeMapObject(16, colours.data());
  EGifPutScreenDesc(g, w, h, 8, 0, map);
  std::vector<GifByteType> row(w);
  for (int f = 0; f < frames; ++f) {
    GraphicsControlBlock gcb{};
    // GIF delays count hundredths of a second, so each frame lasts 100 ms. The -1 below means that
    // no colour is transparent.
    gcb.DelayTime = 10;
    gcb.TransparentColor = -1;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    // A graphics control extension applies to the image that follows it, so it must be written
    // before the image descriptor.
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(g, 0, 0, w, h, false, nullptr);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Bands are 60 pixels wide and repeat every 240. Each frame moves them 50 pixels left: the
        // one at 240 to 299 in frame 0 is at 190 to 249 in frame 1.
        bool band = ((x + f * 50) / 60) % 4 == 0;
        // The remainder keeps the background in colours 0 to 11, apart from the band's 15. The
        // exclusive-or of x and y adds a checkerboard that dithers the steps between shades.
        row[static_cast<std::size_t>(x)] = static_cast<GifByteType>(band ? 15 : ((x * 7 + y * 3) / 40 + ((x ^ y) & 1)) % 12);
      }
      EGifPutLine(g, row.data(), w);
    }
  }
  // Closing writes the GIF trailer through gifWrite, so out is complete only after this call. The
  // colour map made above remains ours and is freed separately.
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

// Scatters 60 circles and 60 curves over the page by fixed arithmetic, so the drawing is the same
// each time. For i = 59 the circle lies at (923, 427) with radius 39.
std::string drawingSvg() {
  std::ostringstream s;
  s << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1200 900' width='1200' height='900'>"
    << "<rect width='1200' height='900' fill='#fff'/>";
  for (int i = 0; i < 60; ++i) {
    s << "<circle cx='" << (i * 97) % 1200 << "' cy='" << (i * 53) % 900 << "' r='" << 20 + i % 40
      << "' fill='none' stroke='#333' stroke-width='3'/>";
    s << "<path d='M" << i * 20 << " 0 C 300 " << i * 15 << ", 900 " << 900 - i * 15 << ", 1200 " << i * 15
      << "' stroke='#888' fill='none'/>";
  }
  s << "<text x='100' y='850' font-size='48'>Figure 1</text></svg>";
  return s.str();
}

struct Inputs {
  std::string photo, alphaPng, lineArt, gif, svg;
};

// Builds all the inputs on the first call and keeps them for the life of the process. The
// benchmarks call it before their timed loops, so generation isn't measured, though even a single
// selected benchmark pays for all five.
const Inputs& inputs() {
  static const Inputs in = [] {
    Inputs i;
    i.photo = jpegOf(photoPixels(4000, 3000, 3), 4000, 3000);
    i.alphaPng = pngOf(photoPixels(4000, 3000, 4), 4000, 3000, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    i.lineArt = lineArtPng();
    i.gif = animatedGif();
    i.svg = drawingSvg();
    return i;
  }();
  return in;
}

// Shared body of the BM_Convert benchmarks. Each iteration converts the whole file afresh; the
// first error marks the benchmark as skipped with its message and ends it.
void convertOnce(benchmark::State& state, const std::string& bytes, bool svg) {
  for (auto _ : state) {
    auto out = inkfold::assets::convert(inkfold::core::Context(), bytes, svg, inkfold::device::DefaultProfile);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(out->data.data());
  }
  state.counters["input_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void BM_ConvertPhotoJpeg(benchmark::State& s) { convertOnce(s, inputs().photo, false); }
void BM_ConvertAlphaPng(benchmark::State& s) { convertOnce(s, inputs().alphaPng, false); }
void BM_ConvertLineArtPng(benchmark::State& s) { convertOnce(s, inputs().lineArt, false); }
void BM_ConvertAnimatedGif(benchmark::State& s) { convertOnce(s, inputs().gif, false); }
void BM_ConvertSvg(benchmark::State& s) { convertOnce(s, inputs().svg, true); }

// The icon of bench/whole_run.sh's photo page, drawn in process (it is
// simple) and, for comparison, by the helper program.
const std::string kIconSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 64 64' width='64' height='64'>"
    "<circle cx='32' cy='32' r='28' fill='none' stroke='#222' stroke-width='4'/>"
    "<path d='M20 34 l8 8 l16 -20' fill='none' stroke='#222' stroke-width='5'/></svg>";

// The helper's path is looked up once, outside the timed loop. If there is none, an empty path is
// passed on, and an error from the call is reported as a skipped benchmark.
void drawIcon(benchmark::State& state, bool helper) {
  auto program = inkfold::assets::svgHelperPath();
  for (auto _ : state) {
    auto pic = helper ? inkfold::assets::rasterizeSVGWith(inkfold::core::Context(), program.value_or(""), kIconSvg,
                                                          inkfold::device::DefaultProfile)
                      : inkfold::assets::rasterizeSVG(inkfold::core::Context(), kIconSvg,
                                                      inkfold::device::DefaultProfile);
    if (!pic) {
      state.SkipWithError(pic.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(pic->pix.data());
  }
}
void BM_RasterizeSvgIcon(benchmark::State& s) { drawIcon(s, false); }
void BM_RasterizeSvgIconHelper(benchmark::State& s) { drawIcon(s, true); }

// The bare library decode of the photograph into a buffer allocated once.
void bareDecode(benchmark::State& state, int pf) {
  // Gives the floor for BM_ConvertPhotoJpeg: decoding alone, with the handle and the output buffer
  // reused across iterations.
  const std::string& j = inputs().photo;
  tjhandle t = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cs = 0;
  tjDecompressHeader3(t, reinterpret_cast<const unsigned char*>(j.data()), j.size(), &w, &h, &sub, &cs);
  // tjPixelSize gives the bytes per pixel of the chosen format: 12,000,000 bytes in all for grey
  // and 36,000,000 for RGB.
  Bytes buf(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(tjPixelSize[pf]));
  for (auto _ : state) {
    if (tjDecompress2(t, reinterpret_cast<const unsigned char*>(j.data()), j.size(), buf.data(), w, 0, h, pf, 0) != 0) {
      // Leaves the loop with break and not return, so that the handle is still destroyed.
      state.SkipWithError(tjGetErrorStr2(t));
      break;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  tjDestroy(t);
}
// The bare library decode of the PNG with alpha to 8-bit RGBA, into a buffer
// allocated once.
void BM_BareDecodeAlphaPng(benchmark::State& state) {
  const std::string& p = inputs().alphaPng;
  Bytes buf;
  for (auto _ : state) {
    // An spng context handles a single image, so every iteration needs a new one and its creation
    // is part of the time.
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, p.data(), p.size());
    std::size_t len = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &len);
    // Allocates on the first pass only; later passes ask for the same length and keep the memory.
    buf.resize(len);
    int rc = spng_decode_image(ctx, buf.data(), len, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    // Freed before rc is examined, so the failing path releases the context too.
    spng_ctx_free(ctx);
    if (rc != 0) {
      state.SkipWithError(spng_strerror(rc));
      break;
    }
    benchmark::DoNotOptimize(buf.data());
  }
}

// Grey output needs only the JPEG's brightness channel, so it shows how much of the RGB decode
// goes into colour.
void BM_BareDecodePhotoGray(benchmark::State& s) { bareDecode(s, TJPF_GRAY); }
void BM_BareDecodePhotoRGB(benchmark::State& s) { bareDecode(s, TJPF_RGB); }

BENCHMARK(BM_BareDecodePhotoGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDecodePhotoRGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertPhotoJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDecodeAlphaPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertAlphaPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertLineArtPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertAnimatedGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertSvg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterizeSvgIcon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterizeSvgIconHelper)->Unit(benchmark::kMillisecond);

// A field of /proc/self/status in kB, or -1.
long statusKB(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  std::size_t n = std::strlen(field);
  while (std::getline(f, line)) {
    // The colon test rejects fields that merely begin with the given name. In a line such as
    // "VmHWM:   2048 kB", atol skips the blanks and stops before the unit, giving 2048.
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  }
  return -1;
}

// Child: reads the photograph from path, keeps eight copies, converts them on
// eight threads at once and prints the peak resident memory.
int peakChild(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::string one((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The copies are made before the first reading, so the "before" figure already includes the
  // inputs.
  std::vector<std::string> eight(8, one);
  // VmHWM is the highest resident size so far and doesn't fall when memory is freed, so the second
  // reading catches the peak even though the threads have ended.
  long before = statusKB("VmHWM");
  std::vector<std::thread> threads;
  // Holds int and not bool because vector<bool> packs its elements into shared bytes, and threads
  // writing neighbouring ones would race.
  std::vector<int> ok(8, 0);
  for (std::size_t i = 0; i < eight.size(); ++i) {
    // The index is captured by value, since the loop changes i while earlier threads are running;
    // the rest is shared by reference and outlives the joins.
    threads.emplace_back([&, i] {
      const auto& profile = inkfold::device::DefaultProfile;
      ok[i] = inkfold::assets::convert(inkfold::core::Context(), eight[i], false, profile) ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  long after = statusKB("VmHWM");
  int failed = 0;
  for (int v : ok) failed += v == 0;
  std::printf("inputs %.1f MB each; VmHWM before %.1f MB, after converting 8 at once %.1f MB (%d failed)\n",
              static_cast<double>(one.size()) / 1e6, before / 1024.0, after / 1024.0, failed);
  return failed == 0 ? 0 : 1;
}

// Parent: writes the photograph to a temporary file and runs the child.
int peakParent(const char* self) {
  // A writable array, because mkstemp replaces the six X characters in place with the name it
  // chose.
  char path[] = "/tmp/picture_convert_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 1;
  std::string photo = jpegOf(photoPixels(4000, 3000, 3), 4000, 3000);
  if (write(fd, photo.data(), photo.size()) != static_cast<ssize_t>(photo.size())) return 1;
  close(fd);
  const char* argv[] = {self, "--peak-child", path, nullptr};
  pid_t pid = 0;
  // Running /proc/self/exe starts this same program whatever the working directory, while self
  // only fills argv[0]. The call returns an error number, 0 for success.
  int rc = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char* const*>(argv), environ);
  int status = 1;
  if (rc == 0) waitpid(pid, &status, 0);
  unlink(path);
  // Passes the child's exit code on; a failed start or a child ended by a signal counts as 1.
  return rc == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Both memory modes are handled before the benchmark library starts, as it would report their
  // flags as unrecognised and exit.
  if (argc >= 2 && std::strcmp(argv[1], "--peak") == 0) return peakParent(argv[0]);
  if (argc >= 3 && std::strcmp(argv[1], "--peak-child") == 0) return peakChild(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
