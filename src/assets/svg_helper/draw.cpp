// SVG through librsvg and cairo, one handle per call. The document is read
// from memory with no base address, so librsvg resolves no reference outside
// the bytes (only data: URLs inside the document load); its XML safety limits
// stay on.
#include "assets/svg_helper/draw.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

namespace inkfold::assets::svghelper {

namespace {

constexpr double kDpi = 96;
constexpr double kDefaultWidth = 800, kDefaultHeight = 600;

// unique_ptr skips its deleter for a null pointer, so these four deleters never pass null to the
// libraries.
struct GObjectUnref {
  void operator()(gpointer p) const noexcept { g_object_unref(p); }
};
struct GErrorFree {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const noexcept { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t* c) const noexcept { cairo_destroy(c); }
};
using Stream = std::unique_ptr<GInputStream, GObjectUnref>;
using Handle = std::unique_ptr<RsvgHandle, GObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Cairo = std::unique_ptr<cairo_t, CairoFree>;

// Takes ownership of raw, which is freed on return; a null raw gives "unknown error".
core::Error libraryError(GError* raw) {
  ErrorPtr err(raw);
  return core::newError(err ? err->message : "unknown error");
}

core::Result<Handle> load(std::string_view bytes) {
  // The stream borrows the bytes; both live only within this call chain.
  Stream stream(g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
  GError* err = nullptr;
  Handle h(rsvg_handle_new_from_stream_sync(stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &err));
  if (!h) return core::fail(libraryError(err));
  // Reached only with a valid handle. The caller owns any GError, so one set here would leak
  // unless freed.
  if (err != nullptr) g_error_free(err);
  // Must come before any size is asked for or drawn: it turns physical units into pixels, so a
  // width of 1in counts as 96.
  rsvg_handle_set_dpi(h.get(), kDpi);
  return h;
}

// The view box size, else the width and height in pixels, else 0 × 0.
void intrinsicSize(RsvgHandle* h, double& w, double& ht) {
  gboolean hasW = FALSE, hasH = FALSE, hasVb = FALSE;
  RsvgLength lw{}, lh{};
  RsvgRectangle vb{};
  rsvg_handle_get_intrinsic_dimensions(h, &hasW, &lw, &hasH, &lh, &hasVb, &vb);
  w = ht = 0;
  if (hasVb) {
    w = vb.width, ht = vb.height;
  } else if (!rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &ht)) {
    // Without a pixel size, as with percentage lengths, both go back to 0 so that render picks its
    // default.
    w = ht = 0;
  }
}

// Cairo's native-endian premultiplied ARGB as premultiplied RGBA bytes.
Picture fromSurface(cairo_surface_t* s, int w, int h) {
  // Cairo requires a flush before the pixels are read directly, or pending drawing could be
  // missed.
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  Picture pic;
  pic.width = w, pic.height = h, pic.layout = PixelLayout::kRGBA8Premul;
  pic.pix.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  std::uint8_t* out = pic.pix.data();
  for (int y = 0; y < h; ++y) {
    // Cairo may pad rows, so each one is found by stride, while the output is packed at w × 4
    // bytes.
    const unsigned char* row = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    for (int x = 0; x < w; ++x) {
      std::uint32_t p;
      std::memcpy(&p, row + 4 * x, 4);
      // Shifting the whole word gives the same bytes on either endianness: 0x80402010 becomes 40
      // 20 10 80.
      out[0] = static_cast<std::uint8_t>(p >> 16), out[1] = static_cast<std::uint8_t>(p >> 8);
      out[2] = static_cast<std::uint8_t>(p), out[3] = static_cast<std::uint8_t>(p >> 24);
      out += 4;
    }
  }
  return pic;
}

core::Result<Picture> render(std::string_view bytes, int boxWidth, int boxHeight) {
  INKFOLD_TRY(Handle h, load(bytes));
  double iw = 0, ih = 0;
  intrinsicSize(h.get(), iw, ih);
  // Negated tests also catch NaN. One bad side replaces both, so the default's proportions hold.
  if (!(iw > 0) || !(ih > 0)) iw = kDefaultWidth, ih = kDefaultHeight;
  // A 1200 × 400 picture in a 600 × 800 box gets min(2, 0.5, 2) = 0.5, so 600 × 200.
  double s = std::min({2.0, boxWidth / iw, boxHeight / ih});
  // Rounding down keeps the canvas inside the box; the floor of 1 stops a very thin picture from
  // vanishing.
  int w = std::max(1, static_cast<int>(std::floor(iw * s)));
  int ht = std::max(1, static_cast<int>(std::floor(ih * s)));
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, ht));
  // Cairo reports failure through the status of a non-null surface, so a null check would miss it.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return core::fail(core::newError("cannot make the canvas"));
  }
  Cairo cr(cairo_create(surface.get()));
  // The viewport does the scaling: librsvg fits the document into it, so the context needs no
  // transform.
  RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(ht)};
  GError* err = nullptr;
  if (!rsvg_handle_render_document(h.get(), cr.get(), &viewport, &err)) return core::fail(libraryError(err));
  return fromSurface(surface.get(), w, ht);
}

}  // namespace

core::Result<Picture> drawSVG(std::string_view bytes, int boxWidth, int boxHeight) {
  // Turns exceptions, such as bad_alloc when the pixel buffer is sized, into an ordinary failed
  // result.
  try {
    return render(bytes, boxWidth, boxHeight);
  } catch (const std::exception& e) {
    return core::fail(core::newError(e.what()));
  }
}

}  // namespace inkfold::assets::svghelper
