// Pictures in memory and the pure pixel operations on them: flattening a
// decoded picture onto white as 8-bit grey, and Catmull-Rom resampling.
// Everything here is a pure function of its inputs, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace inkfold::assets {

// An allocator whose new elements are left unfilled: a pixel buffer resized
// for a decoder or a filter that writes every byte of it is not first
// cleared (on a large picture that pass alone, and its page faults, cost
// as much as the filter). Buffers given a value (assign, a fill count) get it.
template <class T>
struct Unfilled : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Unfilled<U>;
  };
  Unfilled() = default;
  template <class U>
  Unfilled(const Unfilled<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// The samples of a picture; resize leaves new ones unfilled.
using Pixels = std::vector<std::uint8_t, Unfilled<std::uint8_t>>;

// How the samples of a decoded picture are stored, row by row without gaps.
enum class PixelLayout {
  kGray8,        // one byte a pixel, opaque
  kRGB8,         // three bytes a pixel, opaque
  kRGBA8,        // four bytes a pixel, alpha not premultiplied
  kRGBA8Premul,  // four bytes a pixel, colours premultiplied by alpha
};

// A decoded picture in its own colours and size. x and y are the top-left
// corner of its bounding rectangle (a GIF frame's place on its screen); the
// grey conversion ignores them.
struct Picture {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  PixelLayout layout = PixelLayout::kGray8;
  Pixels pix;
};

// 8-bit grey, one byte a pixel, row by row with no gaps, corner at 0,0.
struct Gray {
  int width = 0;
  int height = 0;
  Pixels pix;
};

// One palette index a pixel, row by row; palette[i] is the grey of index i.
struct Paletted {
  int width = 0;
  int height = 0;
  Pixels pix;
  std::vector<std::uint8_t> palette;
};

// A width × height size in pixels.
struct Extent {
  int width = 0;
  int height = 0;
};

// A rectangle of pixels [x0, x1) × [y0, y1).
struct Rect {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
};

// The picture drawn over opaque white with source-over compositing and turned
// into grey with the BT.601 weights: Y = (19595 R + 38470 G + 7471 B + 32768)
// >> 24 on 16-bit samples. Same width and height; the corner moves to 0,0.
Gray ToGray(const Picture& picture);
// The same, taking over the samples of a grey picture instead of copying them.
Gray ToGray(Picture&& picture);

// n pixels of layout at src turned grey into dst, as ToGray does.
void grayRow(PixelLayout layout, const std::uint8_t* src, std::uint8_t* dst, std::size_t n);

// The crop rectangle of src resampled onto a new dstWidth × dstHeight picture
// with the separable Catmull-Rom kernel (stretched when shrinking); taps
// outside the crop are skipped and the weights renormalised. Enlarges as well
// as shrinks. The crop must lie inside src and be non-empty, the size positive.
Gray resample(const Gray& src, Rect crop, int dstWidth, int dstHeight);
// The same for a picture of any layout, its rows turned grey as they are
// taken: resample(ToGray(src), ...) without the whole grey copy.
Gray resample(const Picture& src, Rect crop, int dstWidth, int dstHeight);

// Resamples a grey picture that arrives a row at a time, from the top, onto a
// dstWidth × dstHeight picture, with the weights of resample and the same
// results, holding only the destination and the few rows being summed. Sizes
// must be positive. Not for use from two threads at once.
class RowResampler {
 public:
  RowResampler(int srcWidth, int srcHeight, int dstWidth, int dstHeight);
  ~RowResampler();
  RowResampler(const RowResampler&) = delete;
  RowResampler& operator=(const RowResampler&) = delete;

  // Takes the next source row: srcWidth samples. Rows past srcHeight are ignored.
  void Add(const std::uint8_t* row);
  // The destination, once all srcHeight rows were added (rows never added count as black).
  Gray Finish();

  struct Taps;  // module-internal: which source pixels each destination pixel takes

 private:
  void open();
  void finishFront();

  std::unique_ptr<const Taps> rows_, columns_;
  int srcWidth_;
  int srcHeight_;
  int next_ = 0;       // the source row Add takes next
  int opened_ = 0;     // destination rows opened so far (summing or done)
  int done_ = 0;       // destination rows done
  std::deque<std::vector<float>> sums_;  // rows done_ .. opened_ - 1, summed along y so far
  std::vector<std::vector<float>> spare_;
  std::vector<float> samples_;  // the row being added, as floats
  Gray out_;
};

// The size a width × height picture is shrunk to so that it fits maxWidth ×
// maxHeight, keeping its aspect ratio (each side rounded half up, at least 1);
// the size itself when it already fits: a picture is never enlarged.
Extent fitSize(int width, int height, int maxWidth, int maxHeight);

// The picture resampled to fitSize of its size; returned unchanged when it
// already fits.
Gray scaleToFit(Gray picture, int maxWidth, int maxHeight);

}  // namespace inkfold::assets
