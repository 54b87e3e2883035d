// JPEG through the TurboJPEG API, which reports failures as return codes (no
// longjmp reaches our frames). Grey pictures decode to grey, colour to RGB;
// CMYK and YCCK come out of the library as CMYK, which we turn into RGB
// ourselves. Files with an Adobe APP14 marker store CMYK inverted (as
// Photoshop writes them), the rest store ink amounts.
#include <turbojpeg.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

core::Result<JpegHeader> readHeader(void* h, std::string_view bytes) {
  JpegHeader hd;
  if (tjDecompressHeader3(h, ubytes(bytes), bytes.size(), &hd.width, &hd.height, &hd.subsamp, &hd.colorspace) != 0) {
    return core::fail(tjError(h));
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

// Premature ends are failures; other warnings (stray bytes between markers
// and the like) leave a complete picture and are let through.
bool acceptable(void* h) {
  if (tjGetErrorCode(h) != TJERR_WARNING) return false;
  std::string_view msg = tjGetErrorStr2(h);
  return msg.find("remature end") == std::string_view::npos;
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
  TjHandle h(tjInitDecompress());
  if (!h) return core::fail(core::newError(tjGetErrorStr2(nullptr)));
  INKFOLD_TRY(JpegHeader hd, readHeader(h.get(), bytes));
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

core::Result<Picture> bodyJpeg(std::string_view bytes, Want want, Shrink shrink) {
  TjHandle h(tjInitDecompress());
  if (!h) return core::fail(core::newError(tjGetErrorStr2(nullptr)));
  INKFOLD_TRY(JpegHeader hd, readHeader(h.get(), bytes));
  Markers m = scanMarkers(bytes);
  tjscalingfactor f = scaleFor(hd, m.orientation >= 5, shrink);
  bool cmyk = hd.colorspace == TJCS_CMYK || hd.colorspace == TJCS_YCCK;
  int pf = pixelFormat(hd, want);
  Picture pic;
  pic.width = TJSCALED(hd.width, f);
  pic.height = TJSCALED(hd.height, f);
  pic.layout = pf == TJPF_GRAY ? PixelLayout::kGray8 : PixelLayout::kRGB8;
  pic.pix.resize(static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height) *
                 static_cast<std::size_t>(tjPixelSize[pf]));
  if (tjDecompress2(h.get(), ubytes(bytes), bytes.size(), pic.pix.data(), pic.width, 0, pic.height, pf,
                    TJFLAG_LIMITSCANS) != 0 &&
      !acceptable(h.get())) {
    return core::fail(tjError(h.get()));
  }
  if (cmyk) cmykToRGB(pic, m.adobe);
  return orient(std::move(pic), m.orientation);
}

}  // namespace

const Decoder jpegDecoder{"jpeg", sniffJpeg, headerJpeg, bodyJpeg};

}  // namespace inkfold::assets
