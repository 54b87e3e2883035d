// WebP through libwebp. Still pictures decode straight to RGB or RGBA; an
// animation goes through the demux API's animation decoder, which gives its
// first frame composed on the full canvas. Both libraries are opened on the
// first WebP: most pages have none.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "assets/decoders.h"
#include "core/format.h"
#include "core/library.h"

namespace inkfold::assets {

namespace {

// The functions we call, by their own names: the decoder's (libwebp) and the
// animation decoder's (libwebpdemux). The headers' inline wrappers call the
// "Internal" ones with the ABI version they were written for.
#define INKFOLD_WEBP_FUNCTIONS(X) \
  X(WebPGetFeaturesInternal) X(WebPInitDecoderConfigInternal) X(WebPDecode) X(WebPFreeDecBuffer)
#define INKFOLD_DEMUX_FUNCTIONS(X)                                                                              \
  X(WebPAnimDecoderOptionsInitInternal) X(WebPAnimDecoderNewInternal) X(WebPAnimDecoderGetInfo)                  \
  X(WebPAnimDecoderGetNext) X(WebPAnimDecoderDelete)

struct WebpApi {
#define INKFOLD_WEBP_MEMBER(name) decltype(&::name) name = nullptr;
  INKFOLD_WEBP_FUNCTIONS(INKFOLD_WEBP_MEMBER)
  INKFOLD_DEMUX_FUNCTIONS(INKFOLD_WEBP_MEMBER)
#undef INKFOLD_WEBP_MEMBER
};

core::Result<WebpApi> openWebp() {
  INKFOLD_TRY(core::Library webp, core::Library::Open("libwebp.so.7"));
  INKFOLD_TRY(core::Library demux, core::Library::Open("libwebpdemux.so.2"));
  WebpApi api;
#define INKFOLD_WEBP_FROM_WEBP(name) INKFOLD_LIBRARY_FUNCTION(webp, api, name, name);
#define INKFOLD_WEBP_FROM_DEMUX(name) INKFOLD_LIBRARY_FUNCTION(demux, api, name, name);
  INKFOLD_WEBP_FUNCTIONS(INKFOLD_WEBP_FROM_WEBP)
  INKFOLD_DEMUX_FUNCTIONS(INKFOLD_WEBP_FROM_DEMUX)
#undef INKFOLD_WEBP_FROM_DEMUX
#undef INKFOLD_WEBP_FROM_WEBP
  return api;
}

const core::Result<WebpApi>& libwebp() {
  static const core::Result<WebpApi> api = openWebp();
  return api;
}

// The libraries once features() has succeeded (every WebP goes through it).
const WebpApi& webpl() { return *libwebp(); }

struct AnimFree {
  void operator()(WebPAnimDecoder* d) const noexcept { webpl().WebPAnimDecoderDelete(d); }
};

const std::uint8_t* ubytes(std::string_view b) { return reinterpret_cast<const std::uint8_t*>(b.data()); }

core::Error statusError(VP8StatusCode code) {
  switch (code) {
    case VP8_STATUS_OUT_OF_MEMORY: return core::newError("out of memory");
    case VP8_STATUS_INVALID_PARAM: return core::newError("invalid parameter");
    case VP8_STATUS_BITSTREAM_ERROR: return core::newError("bitstream error");
    case VP8_STATUS_UNSUPPORTED_FEATURE: return core::newError("unsupported feature");
    case VP8_STATUS_NOT_ENOUGH_DATA: return core::newError("not enough data");
    default: return core::newError(core::format("decoder status %d", {static_cast<int>(code)}));
  }
}

core::Result<WebPBitstreamFeatures> features(std::string_view bytes) {
  if (!libwebp()) return core::fail(libwebp().error());
  WebPBitstreamFeatures f{};
  VP8StatusCode rc = webpl().WebPGetFeaturesInternal(ubytes(bytes), bytes.size(), &f, WEBP_DECODER_ABI_VERSION);
  if (rc != VP8_STATUS_OK) return core::fail(statusError(rc));
  return f;
}

bool sniffWebp(std::string_view b) {
  return b.size() >= 15 && b.starts_with("RIFF") && b.substr(8, 7) == "WEBPVP8";
}

// A still picture: its output and the decoder's whole-picture planes (the
// ARGB picture of a lossless file, the alpha plane of a lossy one). An
// animation: the animation decoder's two canvases, the frame being decoded
// and our copy of the first canvas.
core::Result<Size> headerWebp(std::string_view bytes, Want, Shrink) {
  INKFOLD_TRY(auto f, features(bytes));
  constexpr int kLossless = 2;  // WebPBitstreamFeatures::format
  int perPixel = f.has_animation ? 4 + 4 + 8 + 4 : (f.has_alpha ? 4 : 3) + (f.format == kLossless ? 4 : 1);
  return wholePicture(f.width, f.height, perPixel);
}

core::Result<Picture> firstFrame(std::string_view bytes) {
  const WebpApi& w = webpl();
  WebPAnimDecoderOptions opts;
  if (!w.WebPAnimDecoderOptionsInitInternal(&opts, WEBP_DEMUX_ABI_VERSION)) {
    return core::fail(core::newError("library version mismatch"));
  }
  opts.color_mode = MODE_RGBA;
  opts.use_threads = 0;
  WebPData data{ubytes(bytes), bytes.size()};
  std::unique_ptr<WebPAnimDecoder, AnimFree> dec(w.WebPAnimDecoderNewInternal(&data, &opts, WEBP_DEMUX_ABI_VERSION));
  if (!dec) return core::fail(core::newError("cannot read the animation"));
  WebPAnimInfo info{};
  std::uint8_t* buf = nullptr;
  int timestamp = 0;
  if (!w.WebPAnimDecoderGetInfo(dec.get(), &info) || !w.WebPAnimDecoderGetNext(dec.get(), &buf, &timestamp)) {
    return core::fail(core::newError("cannot decode the first frame"));
  }
  Picture pic;
  pic.width = static_cast<int>(info.canvas_width);
  pic.height = static_cast<int>(info.canvas_height);
  pic.layout = PixelLayout::kRGBA8;
  pic.pix.assign(buf, buf + static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height) * 4);
  return pic;
}

core::Result<Picture> bodyWebp(std::string_view bytes, Want, Shrink) {
  INKFOLD_TRY(auto f, features(bytes));
  if (f.has_animation) return firstFrame(bytes);
  Picture pic;
  pic.width = f.width;
  pic.height = f.height;
  pic.layout = f.has_alpha ? PixelLayout::kRGBA8 : PixelLayout::kRGB8;
  int channels = f.has_alpha ? 4 : 3;
  std::size_t stride = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(channels);
  pic.pix.resize(stride * static_cast<std::size_t>(f.height));
  WebPDecoderConfig config;
  if (!webpl().WebPInitDecoderConfigInternal(&config, WEBP_DECODER_ABI_VERSION)) {
    return core::fail(core::newError("library version mismatch"));
  }
  config.output.colorspace = f.has_alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pic.pix.data();
  config.output.u.RGBA.stride = static_cast<int>(stride);
  config.output.u.RGBA.size = pic.pix.size();
  VP8StatusCode rc = webpl().WebPDecode(ubytes(bytes), bytes.size(), &config);
  webpl().WebPFreeDecBuffer(&config.output);
  if (rc != VP8_STATUS_OK) return core::fail(statusError(rc));
  return pic;
}

}  // namespace

const Decoder webpDecoder{"webp", sniffWebp, headerWebp, bodyWebp, nullptr};

}  // namespace inkfold::assets
