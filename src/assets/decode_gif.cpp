// GIF through giflib, first frame only: records are read one at a time
// (DGifGetRecordType) and the first image's lines with DGifGetLine, so later
// frames are never decoded. The picture is the frame itself, its bounding
// rectangle placed where the frame sits on the logical screen; a frame that
// reaches past the screen is damage. The transparent index of the graphic
// control block before the frame becomes alpha 0. giflib itself is opened on
// the first GIF: most pages have none.
#include <gif_lib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "assets/decoders.h"
#include "core/format.h"
#include "core/library.h"

namespace inkfold::assets {

namespace {

// The functions of giflib we call, by their own names.
#define INKFOLD_GIF_FUNCTIONS(X)                                                                              \
  X(DGifOpen) X(DGifCloseFile) X(DGifGetRecordType) X(DGifGetExtension) X(DGifGetExtensionNext)                \
  X(DGifExtensionToGCB) X(DGifGetImageDesc) X(DGifGetLine) X(GifErrorString)

struct GifApi {
#define INKFOLD_GIF_MEMBER(name) decltype(&::name) name = nullptr;
  INKFOLD_GIF_FUNCTIONS(INKFOLD_GIF_MEMBER)
#undef INKFOLD_GIF_MEMBER
};

core::Result<GifApi> openGiflib() {
  INKFOLD_TRY(core::Library lib, core::Library::Open("libgif.so.7"));  // the ABI of giflib 5
  GifApi api;
#define INKFOLD_GIF_LOAD(name) INKFOLD_LIBRARY_FUNCTION(lib, api, name, name);
  INKFOLD_GIF_FUNCTIONS(INKFOLD_GIF_LOAD)
#undef INKFOLD_GIF_LOAD
  return api;
}

const core::Result<GifApi>& giflib() {
  static const core::Result<GifApi> api = openGiflib();
  return api;
}

// The library once open() has succeeded (every handle comes from it).
const GifApi& gifl() { return *giflib(); }

struct Input {
  std::string_view bytes;
  std::size_t pos = 0;
};

int readInput(GifFileType* gif, GifByteType* buf, int len) {
  auto* in = static_cast<Input*>(gif->UserData);
  std::size_t n = std::min(static_cast<std::size_t>(len < 0 ? 0 : len), in->bytes.size() - in->pos);
  std::memcpy(buf, in->bytes.data() + in->pos, n);
  in->pos += n;
  return static_cast<int>(n);
}

struct GifClose {
  void operator()(GifFileType* g) const noexcept { gifl().DGifCloseFile(g, nullptr); }
};
using GifHandle = std::unique_ptr<GifFileType, GifClose>;

core::Error gifError(int code) {
  const char* text = gifl().GifErrorString(code);
  return core::newError(text != nullptr ? text : core::format("giflib error %d", {code}));
}

// Opens the stream and reads the screen descriptor; input must outlive the handle.
core::Result<GifHandle> open(Input& input) {
  if (!giflib()) return core::fail(giflib().error());
  int err = 0;
  GifHandle gif(gifl().DGifOpen(&input, readInput, &err));
  if (!gif) return core::fail(gifError(err));
  return gif;
}

bool sniffGif(std::string_view b) { return b.starts_with("GIF87a") || b.starts_with("GIF89a"); }

// The frame's indices and its RGBA pixels; the frame lies within the screen.
core::Result<Size> headerGif(std::string_view bytes, Want, Shrink) {
  Input input{bytes};
  INKFOLD_TRY(GifHandle gif, open(input));
  return wholePicture(gif->SWidth, gif->SHeight, 5);
}

// Reads records up to the first image descriptor, keeping the transparent
// index of a graphic control block on the way (-1 when there is none).
core::Result<int> skipToImage(GifFileType* gif) {
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (gifl().DGifGetRecordType(gif, &type) == GIF_ERROR) return core::fail(gifError(gif->Error));
    if (type == IMAGE_DESC_RECORD_TYPE) return transparent;
    if (type == TERMINATE_RECORD_TYPE) return core::fail(core::newError("no image in file"));
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* ext = nullptr;
    if (gifl().DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return core::fail(gifError(gif->Error));
    if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
      GraphicsControlBlock gcb{};
      gifl().DGifExtensionToGCB(ext[0], ext + 1, &gcb);
      transparent = gcb.TransparentColor;
    }
    while (ext != nullptr) {
      if (gifl().DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return core::fail(gifError(gif->Error));
    }
  }
}

// The frame's indices, rows in picture order (interlaced frames reordered).
core::Result<std::vector<GifPixelType>> readIndices(GifFileType* gif, int w, int h) {
  std::vector<GifPixelType> idx(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  auto readRow = [&](int y) {
    GifPixelType* row = idx.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    return gifl().DGifGetLine(gif, row, w) != GIF_ERROR;
  };
  if (gif->Image.Interlace) {
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = kStart[pass]; y < h; y += kStep[pass]) {
        if (!readRow(y)) return core::fail(gifError(gif->Error));
      }
    }
  } else {
    for (int y = 0; y < h; ++y) {
      if (!readRow(y)) return core::fail(gifError(gif->Error));
    }
  }
  return idx;
}

core::Result<Picture> bodyGif(std::string_view bytes, Want, Shrink) {
  Input input{bytes};
  INKFOLD_TRY(GifHandle gif, open(input));
  INKFOLD_TRY(int transparent, skipToImage(gif.get()));
  if (gifl().DGifGetImageDesc(gif.get()) == GIF_ERROR) return core::fail(gifError(gif->Error));
  const GifImageDesc& d = gif->Image;
  if (d.Left < 0 || d.Top < 0 || d.Width < 0 || d.Height < 0 || d.Left + d.Width > gif->SWidth ||
      d.Top + d.Height > gif->SHeight) {
    return core::fail(core::newError("frame bounds larger than image bounds"));
  }
  const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
  if (map == nullptr) return core::fail(core::newError("no color table"));
  Picture pic;
  pic.x = d.Left, pic.y = d.Top, pic.width = d.Width, pic.height = d.Height;
  pic.layout = PixelLayout::kRGBA8;
  if (d.Width == 0 || d.Height == 0) return pic;
  INKFOLD_TRY(auto idx, readIndices(gif.get(), d.Width, d.Height));
  pic.pix.resize(idx.size() * 4);
  std::uint8_t* out = pic.pix.data();
  for (GifPixelType i : idx) {
    if (i == transparent) {
      out[0] = out[1] = out[2] = out[3] = 0;
    } else if (i < map->ColorCount) {  // indices past the table are shown black
      const GifColorType& c = map->Colors[i];
      out[0] = c.Red, out[1] = c.Green, out[2] = c.Blue, out[3] = 255;
    } else {
      out[0] = out[1] = out[2] = 0, out[3] = 255;
    }
    out += 4;
  }
  return pic;
}

}  // namespace

const Decoder gifDecoder{"gif", sniffGif, headerGif, bodyGif, nullptr};

}  // namespace inkfold::assets
