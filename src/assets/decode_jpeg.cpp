// JPEG. The header is read through the TurboJPEG API; the body is decoded
// with libjpeg's own API, which hands out rows as they are decoded: into the
// picture, or straight into a resampler when convert wants a smaller grey
// picture. Grey pictures decode to grey, colour to RGB (or to their luma
// alone when only grey is wanted); CMYK and YCCK come out of the library as
// CMYK, which we turn into RGB ourselves. Files with an Adobe APP14 marker
// store CMYK inverted (as Photoshop writes them), the rest store ink amounts.
//
// libjpeg reports a failure by calling error_exit, which must not return:
// ours longjmps back into the one small guarded function that called the
// library. Those functions own nothing with a destructor, and no frame of
// ours lies between them and the library's, so the jump skips no clean-up.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>  // after jpeglib.h, whose types its macros use
#include <turbojpeg.h>

#include "assets/decoders.h"
#include "core/format.h"

namespace inkfold::assets {

namespace {

struct TjFree {
  void operator()(void* h) const noexcept { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjFree>;

const unsigned char* ubytes(std::string_view b) { return reinterpret_cast<const unsigned char*>(b.data()); }

core::Error tjError(void* h) { return core::newError(tjGetErrorStr2(h)); }

struct JpegHeader {
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
};

core::Result<JpegHeader> readHeader(std::string_view bytes) {
  TjHandle h(tjInitDecompress());
  if (!h) return core::fail(core::newError(tjGetErrorStr2(nullptr)));
  JpegHeader hd;
  if (tjDecompressHeader3(h.get(), ubytes(bytes), bytes.size(), &hd.width, &hd.height, &hd.subsamp, &hd.colorspace) !=
      0) {
    return core::fail(tjError(h.get()));
  }
  // Input that ends before the first frame header reads as an empty picture.
  if (hd.width < 1 || hd.height < 1) return core::fail(core::newError("no image in file"));
  return hd;
}

// What the marker segments before the first scan tell us.
struct Markers {
  bool adobe = false;
  bool progressive = false;
  int orientation = 1;
};

std::uint32_t read16(const unsigned char* p, bool bigEndian) {
  return bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
}
std::uint32_t read32(const unsigned char* p, bool bigEndian) {
  return bigEndian ? (read16(p, true) << 16 | read16(p + 2, true)) : (read16(p + 2, false) << 16 | read16(p, false));
}

// The orientation tag of IFD0 in an EXIF payload (after "Exif\0\0"), or 1.
int exifOrientation(std::string_view tiff) {
  const auto* p = ubytes(tiff);
  std::size_t n = tiff.size();
  if (n < 8) return 1;
  bool be;
  if (p[0] == 'M' && p[1] == 'M') {
    be = true;
  } else if (p[0] == 'I' && p[1] == 'I') {
    be = false;
  } else {
    return 1;
  }
  std::size_t ifd = read32(p + 4, be);
  if (ifd > n || n - ifd < 2) return 1;
  std::size_t count = read16(p + ifd, be);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t e = ifd + 2 + 12 * i;
    if (e > n || n - e < 12) break;
    if (read16(p + e, be) == 0x0112 && read16(p + e + 2, be) == 3) {
      int v = static_cast<int>(read16(p + e + 8, be));
      return v >= 1 && v <= 8 ? v : 1;
    }
  }
  return 1;
}

// Walks the marker segments up to the first scan; stops quietly at anything
// malformed (the decoder reports real damage).
Markers scanMarkers(std::string_view b) {
  Markers m;
  const auto* p = ubytes(b);
  std::size_t pos = 2, n = b.size();
  bool sawExif = false;
  while (pos + 4 <= n && p[pos] == 0xFF) {
    unsigned marker = p[pos + 1];
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      pos += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;
    // Frame types 2, 6, 10 and 14 are progressive.
    if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) m.progressive = true;
    std::size_t len = read16(p + pos + 2, true);
    if (len < 2 || len > n - pos - 2) break;
    std::string_view payload = b.substr(pos + 4, len - 2);
    if (marker == 0xEE && payload.starts_with("Adobe")) m.adobe = true;
    if (marker == 0xE1 && !sawExif && payload.starts_with(std::string_view("Exif\0\0", 6))) {
      sawExif = true;
      m.orientation = exifOrientation(payload.substr(6));
    }
    pos += 2 + len;
  }
  return m;
}

void cmykToRGB(Picture& pic, bool inverted) {
  std::size_t n = static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height);
  std::uint8_t* px = pic.pix.data();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* s = px + 4 * i;
    // Remaining light of each ink, 255 = no ink.
    std::uint32_t c = s[0], m = s[1], y = s[2], k = s[3];
    if (!inverted) {
      c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    }
    std::uint8_t* d = px + 3 * i;  // never ahead of the source
    d[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    d[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    d[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
  }
  pic.pix.resize(3 * n);
  pic.layout = PixelLayout::kRGB8;
}

bool sniffJpeg(std::string_view b) { return b.size() >= 2 && b[0] == '\xFF' && b[1] == '\xD8'; }

// The pixel format the body decodes to.
int pixelFormat(const JpegHeader& hd, Want want) {
  if (hd.colorspace == TJCS_CMYK || hd.colorspace == TJCS_YCCK) return TJPF_CMYK;
  // For grey the library keeps just the luma channel of YCbCr (the BT.601 sum
  // of the colours), skipping the chroma work.
  return hd.colorspace == TJCS_GRAY || want == Want::kGray ? TJPF_GRAY : TJPF_RGB;
}

// The smallest of the library's scaling factors, at most 1, that still
// gives at least shrink (in the turned picture's terms) on both sides; 1/1
// without a shrink. The library scales inside its inverse DCT, so a smaller
// factor costs less decoding and less memory; our resampler then brings the
// picture to its exact size.
tjscalingfactor scaleFor(const JpegHeader& hd, bool quarterTurn, Shrink shrink) {
  tjscalingfactor best{1, 1};
  if (shrink.width < 1 || shrink.height < 1) return best;
  int wantW = quarterTurn ? shrink.height : shrink.width;
  int wantH = quarterTurn ? shrink.width : shrink.height;
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  for (int i = 0; factors != nullptr && i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom || f.num * best.denom >= best.num * f.denom) continue;  // not smaller than the best
    if (TJSCALED(hd.width, f) >= wantW && TJSCALED(hd.height, f) >= wantH) best = f;
  }
  return best;
}

// The output, twice when it is turned (a copy is made); a progressive file
// also keeps every component's coefficients at full size, two bytes a
// sample, at most one sample a pixel each.
core::Result<Size> headerJpeg(std::string_view bytes, Want want, Shrink shrink) {
  INKFOLD_TRY(JpegHeader hd, readHeader(bytes));
  Markers m = scanMarkers(bytes);
  bool turned = m.orientation >= 5;
  tjscalingfactor f = scaleFor(hd, turned, shrink);
  std::int64_t out = std::int64_t{TJSCALED(hd.width, f)} * TJSCALED(hd.height, f);
  std::int64_t full = std::int64_t{hd.width} * hd.height;
  int components = hd.colorspace == TJCS_GRAY ? 1 : hd.colorspace == TJCS_CMYK || hd.colorspace == TJCS_YCCK ? 4 : 3;
  std::int64_t bytesOut = out * tjPixelSize[pixelFormat(hd, want)] * (m.orientation >= 2 ? 2 : 1);
  std::int64_t coefficients = m.progressive ? full * 2 * components : 0;
  return Size{hd.width, hd.height, turned, out, bytesOut + coefficients};
}

// A libjpeg decompressor over bytes in memory, with our error handling.
// Stays where it is made: the library keeps pointers into it.
struct JpegReader {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX]{};  // why the library gave up
  jpeg_progress_mgr progress{};

  JpegReader();
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;
  // Frees what the library allocated; nothing when it never started.
  ~JpegReader() { jpeg_destroy_decompress(&info); }
};

// A progressive file may have any number of scans, each a pass over the
// whole picture's coefficients: thousands of tiny ones make a small file
// that takes minutes. No encoder writes nearly this many.
constexpr int kMaxScans = 500;

JpegReader& readerOf(j_common_ptr info) { return *static_cast<JpegReader*>(info->client_data); }

[[noreturn]] void jumpBack(j_common_ptr info) {
  JpegReader& r = readerOf(info);
  (*info->err->format_message)(info, r.message);
  std::longjmp(r.jump, 1);
}

// Warnings (level -1) are damage the library works around and are let
// through, except the data ending early: the rest of the picture would be
// made up. Trace messages are dropped; nothing is printed.
void onMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  if (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER) jumpBack(info);
  ++info->err->num_warnings;
}

void limitScans(j_common_ptr info) {
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kMaxScans) return;
  JpegReader& r = readerOf(info);
  std::snprintf(r.message, sizeof r.message, "more than %d scans", kMaxScans);
  std::longjmp(r.jump, 1);
}

JpegReader::JpegReader() {
  info.err = jpeg_std_error(&errors);
  info.client_data = this;  // kept by jpeg_create_decompress
  errors.error_exit = jumpBack;
  errors.emit_message = onMessage;
  progress.progress_monitor = limitScans;
}

// The guarded calls into the library: false when it gave up (message says
// why). Nothing in them needs a destructor, and nothing they set before a
// jump is read after it.
bool startGuarded(JpegReader& r, std::string_view bytes, J_COLOR_SPACE space, tjscalingfactor scale) {
  if (setjmp(r.jump) != 0) return false;
  jpeg_create_decompress(&r.info);
  r.info.progress = &r.progress;
  jpeg_mem_src(&r.info, ubytes(bytes), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&r.info, TRUE);
  r.info.out_color_space = space;
  r.info.scale_num = static_cast<unsigned>(scale.num);
  r.info.scale_denom = static_cast<unsigned>(scale.denom);
  jpeg_start_decompress(&r.info);
  return true;
}

bool readGuarded(JpegReader& r, JSAMPARRAY rows, JDIMENSION count, JDIMENSION& got) {
  if (setjmp(r.jump) != 0) return false;
  got = jpeg_read_scanlines(&r.info, rows, count);
  return true;
}

bool finishGuarded(JpegReader& r) {
  if (setjmp(r.jump) != 0) return false;
  jpeg_finish_decompress(&r.info);
  return true;
}

core::Error readerError(const JpegReader& r) { return core::newError(r.message); }

J_COLOR_SPACE colourSpaceOf(int pixelFormat) {
  switch (pixelFormat) {
    case TJPF_GRAY: return JCS_GRAYSCALE;
    case TJPF_CMYK: return JCS_CMYK;
    default: return JCS_RGB;
  }
}

// Starts decoding at scale into the layout of pixelFormat; the output is
// width × height, as the header promised.
core::Result<void> start(JpegReader& r, std::string_view bytes, int pixelFormat, tjscalingfactor scale, int width,
                         int height) {
  if (!startGuarded(r, bytes, colourSpaceOf(pixelFormat), scale)) return core::fail(readerError(r));
  if (static_cast<int>(r.info.output_width) != width || static_cast<int>(r.info.output_height) != height ||
      r.info.output_components != tjPixelSize[pixelFormat]) {
    return core::fail(core::newError("the picture's size changed after its header"));
  }
  return core::ok();
}

// The next rows, at most count of them, into rows[0..]: how many came. A
// call that brings none is a failure (a source in memory never waits).
core::Result<int> readRows(JpegReader& r, std::uint8_t** rows, int count) {
  JDIMENSION got = 0;
  if (!readGuarded(r, rows, static_cast<JDIMENSION>(count), got)) return core::fail(readerError(r));
  if (got == 0) return core::fail(core::newError("no rows decoded"));
  return static_cast<int>(got);
}

// Reads to the end of the file, where damage past the last row still shows.
core::Result<void> finish(JpegReader& r) {
  if (!finishGuarded(r)) return core::fail(readerError(r));
  return core::ok();
}

// The picture at the scale for shrink, in grey, RGB or CMYK as want and its
// colours ask (CMYK then made RGB), turned as its EXIF orientation says.
core::Result<Picture> bodyJpeg(std::string_view bytes, Want want, Shrink shrink) {
  INKFOLD_TRY(JpegHeader hd, readHeader(bytes));
  Markers m = scanMarkers(bytes);
  tjscalingfactor f = scaleFor(hd, m.orientation >= 5, shrink);
  bool cmyk = hd.colorspace == TJCS_CMYK || hd.colorspace == TJCS_YCCK;
  int pf = pixelFormat(hd, want);
  Picture pic;
  pic.width = TJSCALED(hd.width, f);
  pic.height = TJSCALED(hd.height, f);
  pic.layout = pf == TJPF_GRAY ? PixelLayout::kGray8 : PixelLayout::kRGB8;
  const std::size_t stride = static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(tjPixelSize[pf]);
  pic.pix.resize(stride * static_cast<std::size_t>(pic.height));
  JpegReader r;
  INKFOLD_TRY_VOID(start(r, bytes, pf, f, pic.width, pic.height));
  std::vector<std::uint8_t*> rows(static_cast<std::size_t>(pic.height));
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = pic.pix.data() + y * stride;
  for (int y = 0; y < pic.height;) {
    INKFOLD_TRY(int got, readRows(r, rows.data() + y, pic.height - y));
    y += got;
  }
  INKFOLD_TRY_VOID(finish(r));
  if (cmyk) cmykToRGB(pic, m.adobe);
  return orient(std::move(pic), m.orientation);
}

// Rows the streaming decode asks the library for at a time: more than one
// block row of the usual scales, a few kilobytes.
constexpr int kRowBatch = 16;

// convert's path to exactly shrink's size: grey rows go from the library, at
// the scale that covers shrink, into the resampler as they come, so no
// picture at the library's size is ever made. Turned and CMYK pictures take
// the whole way (body, ToGray, resample).
core::Result<Shrunk> shrunkJpeg(std::string_view bytes, Shrink shrink) {
  INKFOLD_TRY(JpegHeader hd, readHeader(bytes));
  int pf = pixelFormat(hd, Want::kGray);
  if (scanMarkers(bytes).orientation >= 2 || pf != TJPF_GRAY) return shrinkBody(jpegDecoder, bytes, shrink);
  tjscalingfactor f = scaleFor(hd, false, shrink);
  const int width = TJSCALED(hd.width, f), height = TJSCALED(hd.height, f);
  JpegReader r;
  INKFOLD_TRY_VOID(start(r, bytes, pf, f, width, height));
  RowResampler resampler(width, height, shrink.width, shrink.height);
  std::vector<std::uint8_t> batch(static_cast<std::size_t>(width) * kRowBatch);
  std::uint8_t* rows[kRowBatch];
  for (std::size_t i = 0; i < kRowBatch; ++i) rows[i] = batch.data() + i * static_cast<std::size_t>(width);
  for (int y = 0; y < height;) {
    INKFOLD_TRY(int got, readRows(r, rows, std::min(kRowBatch, height - y)));
    for (int i = 0; i < got; ++i) resampler.Add(rows[i]);
    y += got;
  }
  INKFOLD_TRY_VOID(finish(r));
  return Shrunk{resampler.Finish(), Extent{width, height}};
}

}  // namespace

const Decoder jpegDecoder{"jpeg", sniffJpeg, headerJpeg, bodyJpeg, shrunkJpeg};

}  // namespace inkfold::assets
