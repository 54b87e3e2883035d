// WebP through libwebp. Still pictures decode straight to RGB or RGBA; an
// animation goes through the demux API's animation decoder, which gives its
// first frame composed on the full canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "assets/decoders.h"
#include "core/format.h"

namespace inkfold::assets {

namespace {

struct AnimFree {
  void operator()(WebPAnimDecoder* d) const noexcept { WebPAnimDecoderDelete(d); }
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
  WebPBitstreamFeatures f{};
  VP8StatusCode rc = WebPGetFeatures(ubytes(bytes), bytes.size(), &f);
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
  WebPAnimDecoderOptions opts;
  if (!WebPAnimDecoderOptionsInit(&opts)) return core::fail(core::newError("library version mismatch"));
  opts.color_mode = MODE_RGBA;
  opts.use_threads = 0;
  WebPData data{ubytes(bytes), bytes.size()};
  std::unique_ptr<WebPAnimDecoder, AnimFree> dec(WebPAnimDecoderNew(&data, &opts));
  if (!dec) return core::fail(core::newError("cannot read the animation"));
  WebPAnimInfo info{};
  std::uint8_t* buf = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetInfo(dec.get(), &info) || !WebPAnimDecoderGetNext(dec.get(), &buf, &timestamp)) {
    return core::fail(core::newError("cannot decode the first frame"));
  }
  Picture pic;
  pic.width = static_cast<int>(info.canvas_width);
  pic.height = static_cast<int>(info.canvas_height);
  pic.layout = PixelLayout::RGBA8;
  pic.pix.assign(buf, buf + static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height) * 4);
  return pic;
}

core::Result<Picture> bodyWebp(std::string_view bytes, Want, Shrink) {
  INKFOLD_TRY(auto f, features(bytes));
  if (f.has_animation) return firstFrame(bytes);
  Picture pic;
  pic.width = f.width;
  pic.height = f.height;
  pic.layout = f.has_alpha ? PixelLayout::RGBA8 : PixelLayout::RGB8;
  int channels = f.has_alpha ? 4 : 3;
  std::size_t stride = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(channels);
  pic.pix.resize(stride * static_cast<std::size_t>(f.height));
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return core::fail(core::newError("library version mismatch"));
  config.output.colorspace = f.has_alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pic.pix.data();
  config.output.u.RGBA.stride = static_cast<int>(stride);
  config.output.u.RGBA.size = pic.pix.size();
  VP8StatusCode rc = WebPDecode(ubytes(bytes), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (rc != VP8_STATUS_OK) return core::fail(statusError(rc));
  return pic;
}

}  // namespace

const Decoder webpDecoder{"webp", sniffWebp, headerWebp, bodyWebp};

}  // namespace inkfold::assets
