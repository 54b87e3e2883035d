// Test-only: small pictures made in memory with the same libraries the
// decoders use, and helpers that patch header fields. Included only by tests.
#pragma once

#include <gif_lib.h>
#include <spng.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace inkfold::assets::testpics {

using Bytes = std::vector<std::uint8_t>;

// w × h samples of `channels` bytes, each pixel from fn(x, y, sample index).
template <class Fn>
Bytes pixels(int w, int h, int channels, Fn fn) {
  // Samples run row by row from the top with channels innermost, so sample (x, y, c) sits at (y *
  // w + x) * channels + c. The cast keeps the low eight bits of what fn returns: 300 becomes 44.
  Bytes out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) out.push_back(static_cast<std::uint8_t>(fn(x, y, c)));
  return out;
}

// The length of px sets the channel count: {255, 0, 0} makes RGB, a fourth value makes RGBA.
inline Bytes solid(int w, int h, std::vector<std::uint8_t> px) {
  return pixels(w, h, static_cast<int>(px.size()), [&](int, int, int c) { return px[static_cast<std::size_t>(c)]; });
}

// px must be tightly packed, since the 0 passed as pitch means w times the pixel size of pf. The
// 4:4:4 default keeps chroma at full resolution, so colours stay close to the input.
inline std::string jpeg(const Bytes& px, int w, int h, int pf, int subsamp = TJSAMP_444, int quality = 95,
                        int flags = 0) {
  tjhandle t = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // A null buf lets TurboJPEG allocate the output itself, which is why it is released with tjFree.
  if (tjCompress2(t, px.data(), w, 0, h, pf, &buf, &size, subsamp, quality, flags) != 0) {
    tjDestroy(t);
    // The null handle asks for the library's last error, so it can be read after tjDestroy.
    throw std::runtime_error(tjGetErrorStr2(nullptr));
  }
  std::string out(reinterpret_cast<char*>(buf), size);
  tjFree(buf);
  tjDestroy(t);
  return out;
}

// A PNG from rows already in PNG sample format (packed, big-endian 16-bit).
inline std::string png(const Bytes& rows, int w, int h, int colorType, int depth, const std::vector<std::uint8_t>& plteRGB = {},
                       const std::vector<std::uint8_t>& trns = {}, bool interlace = false) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), static_cast<std::uint8_t>(depth),
                 static_cast<std::uint8_t>(colorType), 0, 0, static_cast<std::uint8_t>(interlace ? 1 : 0)};
  spng_set_ihdr(ctx, &ihdr);
  if (!plteRGB.empty()) {
    spng_plte plte{};
    // Three bytes make an entry, so 6 bytes give 2 entries.
    plte.n_entries = static_cast<std::uint32_t>(plteRGB.size() / 3);
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
      plte.entries[i].red = plteRGB[3 * i], plte.entries[i].green = plteRGB[3 * i + 1];
      plte.entries[i].blue = plteRGB[3 * i + 2];
    }
    spng_set_plte(ctx, &plte);
  }
  if (!trns.empty()) {
    // The meaning of trns follows the colour type: one alpha per palette entry for indexed, a
    // single grey sample for greyscale, otherwise one RGB colour, which needs three values.
    spng_trns t{};
    if (colorType == SPNG_COLOR_TYPE_INDEXED) {
      t.n_type3_entries = static_cast<std::uint32_t>(trns.size());
      for (std::size_t i = 0; i < trns.size(); ++i) t.type3_alpha[i] = trns[i];
    } else if (colorType == SPNG_COLOR_TYPE_GRAYSCALE) {
      t.gray = trns[0];
    } else {
      t.red = trns[0], t.green = trns[1], t.blue = trns[2];
    }
    spng_set_trns(ctx, &t);
  }
  // SPNG_FMT_PNG takes the rows as they are, in picture order even when interlaced; FINALIZE
  // writes the closing chunk.
  int rc = spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t len = 0;
  int err = 0;
  // The buffer must be fetched before the context goes; from then on it belongs to the caller,
  // hence std::free below.
  void* buf = rc == 0 ? spng_get_png_buffer(ctx, &len, &err) : nullptr;
  spng_ctx_free(ctx);
  if (buf == nullptr) throw std::runtime_error(spng_strerror(rc != 0 ? rc : err));
  std::string out(static_cast<char*>(buf), len);
  std::free(buf);
  return out;
}

struct GifFrame {
  int left = 0, top = 0, w = 0, h = 0;
  Bytes indices;        // w × h, rows in picture order
  // A palette index, or -1 for no transparent colour.
  int transparent = -1;
  bool interlace = false;
};

// The giflib output callback: UserData is the string that gif() hands to EGifOpen. Returning len
// reports a complete write; anything less counts as an error.
inline int gifWrite(GifFileType* g, const GifByteType* data, int len) {
  static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
  return len;
}

// A GIF89a with a global colour table (RGB triples, a power of two in count).
inline std::string gif(int screenW, int screenH, const std::vector<std::uint8_t>& paletteRGB,
                       const std::vector<GifFrame>& frames) {
  std::string out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, gifWrite, &err);
  EGifSetGifVersion(g, true);
  std::vector<GifColorType> colors;
  for (std::size_t i = 0; i + 2 < paletteRGB.size(); i += 3) colors.push_back({paletteRGB[i], paletteRGB[i + 1], paletteRGB[i + 2]});
  // giflib copies the colours and returns null unless their count is a power of two.
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
  EGifPutScreenDesc(g, screenW, screenH, 8, 0, map);
  for (const GifFrame& f : frames) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    // In hundredths of a second, so each frame lasts 100 ms.
    gcb.DelayTime = 10;
    gcb.TransparentColor = f.transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    // A graphics control block applies to the image after it, so it must be written before the
    // image descriptor.
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(g, f.left, f.top, f.w, f.h, f.interlace, nullptr);
    // EGifPutLine takes a mutable pointer and may mask the pixels in place, so it works on a copy.
    Bytes rows = f.indices;
    auto putRow = [&](int y) { EGifPutLine(g, rows.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(f.w), f.w); };
    if (f.interlace) {
      // giflib stores lines in the order given, so the four interlace passes are made here. For a
      // height of 10 the rows go 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
      const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < f.h; y += step[p]) putRow(y);
    } else {
      for (int y = 0; y < f.h; ++y) putRow(y);
    }
  }
  // Closing writes the trailer and frees g, so out is complete only after this call.
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

// The library's default settings may change the RGB values under fully transparent pixels; all
// other pixels come back exactly.
inline std::string webpLossless(const Bytes& rgba, int w, int h) {
  std::uint8_t* out = nullptr;
  std::size_t n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
  std::string s(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  return s;
}

// Lossy at quality 90, so decoded pixels are only near the input.
inline std::string webpLossy(const Bytes& rgb, int w, int h) {
  std::uint8_t* out = nullptr;
  std::size_t n = WebPEncodeRGB(rgb.data(), w, h, w * 3, 90, &out);
  std::string s(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  return s;
}

// An animation of full-canvas RGBA frames, lossless.
inline std::string webpAnimated(const std::vector<Bytes>& frames, int w, int h) {
  WebPAnimEncoderOptions opts;
  WebPAnimEncoderOptionsInit(&opts);
  WebPAnimEncoder* enc = WebPAnimEncoderNew(w, h, &opts);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  int ts = 0;
  for (const Bytes& f : frames) {
    WebPPicture pic;
    WebPPictureInit(&pic);
    // use_argb must be set before the import, or the pixels would be converted to YUV and lose
    // precision.
    pic.use_argb = 1, pic.width = w, pic.height = h;
    WebPPictureImportRGBA(&pic, f.data(), w * 4);
    WebPAnimEncoderAdd(enc, &pic, ts, &config);
    WebPPictureFree(&pic);
    ts += 100;
  }
  // The null frame marks the end time, which gives the last frame its duration: two frames start
  // at 0 and 100 and end at 200 ms.
  WebPAnimEncoderAdd(enc, nullptr, ts, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(enc, &data);
  std::string s(reinterpret_cast<const char*>(data.bytes), data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(enc);
  return s;
}

// Overwrites four bytes in place, so s must already reach at + 4. 300 is stored as 00 00 01 2C.
inline void put32be(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// A PNG chunk: length, type, data and CRC.
inline std::string pngChunk(const char* type, const std::string& data) {
  // The first 8 bytes hold length and type. The length counts the data alone, while the CRC covers
  // type and data, so it starts at offset 4. Empty data gives a 12-byte chunk.
  std::string c(8, '\0');
  put32be(c, 0, static_cast<std::uint32_t>(data.size()));
  c.replace(4, 4, type, 4);
  c += data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.data() + 4), static_cast<uInt>(data.size() + 4));
  c.resize(c.size() + 4);
  put32be(c, c.size() - 4, static_cast<std::uint32_t>(crc));
  return c;
}

// An 8-bit PNG written by hand, not interlaced: row y filtered with
// filters[y % size] (0 none, 1 sub, 2 up, 3 average, 4 Paeth, anything else
// written as is), the zlib stream given to bend (to damage it) and then
// split over IDAT chunks of at most piece bytes.
inline std::string handPng(const Bytes& px, int w, int h, int colorType, const std::vector<int>& filters,
                           std::size_t piece, void (*bend)(std::string&) = nullptr) {
  // Bytes per pixel, which is also how far back the filters look for the left neighbour.
  const std::size_t bpp = colorType == 0 ? 1 : colorType == 2 ? 3 : colorType == 4 ? 2 : 4;
  const std::size_t stride = bpp * static_cast<std::size_t>(w);
  std::string raw;
  for (std::size_t y = 0; y < static_cast<std::size_t>(h); ++y) {
    int f = filters[y % filters.size()];
    raw += static_cast<char>(f);
    const std::uint8_t* row = px.data() + y * stride;
    for (std::size_t i = 0; i < stride; ++i) {
      // a is the byte to the left, b above and c above left, taken from the unfiltered picture and
      // 0 outside it.
      int a = i >= bpp ? row[i - bpp] : 0, b = y > 0 ? row[i - stride] : 0;
      int c = i >= bpp && y > 0 ? row[i - stride - bpp] : 0;
      // Distances of a, b and c from the Paeth estimate a + b - c; ties prefer a, then b. With a =
      // 10, b = 20, c = 12 they are 8, 2 and 6, so b is the prediction.
      int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
      int pred = f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : f == 4 ? (pa <= pb && pa <= pc ? a : pb <= pc ? b : c) : 0;
      // The difference wraps modulo 256: 5 - 10 is stored as 251, and the decoder's 251 + 10 wraps
      // back to 5.
      raw += static_cast<char>(row[i] - pred);
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string z(size, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
  z.resize(size);
  // Bending comes before the chunks are built, so their CRCs match the damaged bytes and the
  // damage shows up only in the zlib stream.
  if (bend != nullptr) bend(z);
  std::string ihdr(13, '\0');
  put32be(ihdr, 0, static_cast<std::uint32_t>(w));
  put32be(ihdr, 4, static_cast<std::uint32_t>(h));
  ihdr[8] = 8;
  ihdr[9] = static_cast<char>(colorType);
  std::string out = "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", ihdr);
  // piece must not be 0, or at would never advance. 25 bytes with a piece of 10 give chunks of 10,
  // 10 and 5.
  for (std::size_t at = 0; at < z.size(); at += piece) out += pngChunk("IDAT", z.substr(at, piece));
  return out + pngChunk("IEND", "");
}

// The PNG with its IHDR size replaced (and the chunk's CRC fixed).
inline std::string pngWithSize(std::string p, std::uint32_t w, std::uint32_t h) {
  // Width follows the 8-byte signature and the chunk's length and type. The CRC at 29 covers 17
  // bytes from offset 12: the type and 13 data bytes. The pixel data keeps its old size.
  put32be(p, 16, w);
  put32be(p, 20, h);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(p.data() + 12), 17);
  put32be(p, 29, static_cast<std::uint32_t>(crc));
  return p;
}

// The JPEG with the size in its first SOF0 segment replaced.
inline std::string jpegWithSize(std::string j, int w, int h) {
  // Needs a baseline JPEG, as progressive ones use another marker. After the marker come two
  // length bytes and one of precision, then height before width, both big-endian.
  std::size_t at = j.find("\xFF\xC0");
  j[at + 5] = static_cast<char>(h >> 8), j[at + 6] = static_cast<char>(h);
  j[at + 7] = static_cast<char>(w >> 8), j[at + 8] = static_cast<char>(w);
  return j;
}

// The screen size follows the six-byte signature, low byte first; the frames' own rectangles stay
// as they were.
inline std::string gifWithScreen(std::string g, int w, int h) {
  g[6] = static_cast<char>(w), g[7] = static_cast<char>(w >> 8);
  g[8] = static_cast<char>(h), g[9] = static_cast<char>(h >> 8);
  return g;
}

// A lossless WebP (simple format) with the size in its VP8L header replaced.
inline std::string webpWithSize(std::string s, int w, int h) {
  std::uint32_t bits = static_cast<std::uint8_t>(s[21]) | static_cast<std::uint8_t>(s[22]) << 8 |
                       static_cast<std::uint8_t>(s[23]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[24])) << 24;
  // Width and height are stored minus one in 14 bits each, so both must lie in 1 to 16384; the
  // mask keeps the top four bits, alpha hint and version. 300 × 2 gives 299 + 16384 = 16683.
  bits = (bits & 0xF0000000u) | static_cast<std::uint32_t>(w - 1) | static_cast<std::uint32_t>(h - 1) << 14;
  for (int i = 0; i < 4; ++i) s[21 + static_cast<std::size_t>(i)] = static_cast<char>(bits >> (8 * i));
  return s;
}

}  // namespace inkfold::assets::testpics
