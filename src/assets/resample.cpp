// Separable Catmull-Rom resampling, along y and then along x. Each destination pixel x takes the source pixels
// around (x + 0.5) × r − 0.5, r = source size ÷ destination size; when
// shrinking the kernel is stretched by r so that every source pixel counts.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "assets/picture.h"

namespace inkfold::assets {

namespace {

constexpr double kSupport = 2.0;

double catmullRom(double t) {
  if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
  if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
  return 0;
}

// A filtered sample (0..255 scale, may overshoot) as 8 bits: to 16 bits with
// rounding and clamping, then the high byte.
inline std::uint8_t toByte(float v) {
  float s = v * 257.0f + 0.5f;
  if (!(s > 0.0f)) return 0;
  if (s >= 65535.0f) return 255;
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(s) >> 8);
}

// sum[x] += w × row[x] for the n samples of a row: the bulk of a shrink.
// Built for AVX2 too, taken where the processor has it (the same sums: one
// multiplication and one addition each, eight at a time instead of four).
__attribute__((target_clones("avx2", "default"))) void addWeighted(float* __restrict sum,
                                                                    const float* __restrict row, float w,
                                                                    std::size_t n) {
  for (std::size_t x = 0; x < n; ++x) sum[x] += w * row[x];
}

}  // namespace

// For each destination index: the first contributing source index and its
// normalised weights.
struct RowResampler::Taps {
  std::vector<int> first;
  std::vector<int> offset;  // into weights; offset[i + 1] - offset[i] taps
  std::vector<float> weights;
  // The same weights, span of them for every index (span: the most taps of
  // any index): padded[i × span + k] is weight k of index i, 0 past its count.
  int span = 0;
  std::vector<float> padded;

  int count(int i) const { return offset[static_cast<std::size_t>(i) + 1] - offset[static_cast<std::size_t>(i)]; }
  int last(int i) const { return first[static_cast<std::size_t>(i)] + count(i) - 1; }
};

namespace {

RowResampler::Taps makeTaps(int dstSize, int srcSize) {
  double scale = static_cast<double>(srcSize) / dstSize;
  double halfWidth = kSupport, argScale = 1.0;
  if (scale > 1) {
    halfWidth *= scale;
    argScale = 1 / scale;
  }
  RowResampler::Taps d;
  d.first.resize(static_cast<std::size_t>(dstSize));
  d.offset.assign(1, 0);
  std::vector<double> w;
  for (int x = 0; x < dstSize; ++x) {
    double center = (x + 0.5) * scale - 0.5;
    int lo = std::max(0, static_cast<int>(std::floor(center - halfWidth)));
    int hi = std::min(srcSize, static_cast<int>(std::ceil(center + halfWidth)));
    w.clear();
    double total = 0;
    int first = -1;
    for (int i = lo; i < hi; ++i) {
      double k = catmullRom(std::abs((center - i) * argScale));
      if (first < 0) {
        if (k == 0) continue;
        first = i;
      }
      w.push_back(k);
      total += k;
    }
    if (first < 0 || total == 0) {  // cannot happen for sane sizes; keep the nearest pixel
      first = std::clamp(static_cast<int>(std::lround(center)), 0, srcSize - 1);
      w.assign(1, 1.0);
      total = 1;
    }
    d.first[static_cast<std::size_t>(x)] = first;
    for (double k : w) d.weights.push_back(static_cast<float>(k / total));
    d.offset.push_back(static_cast<int>(d.weights.size()));
    d.span = std::max(d.span, static_cast<int>(w.size()));
  }
  const std::size_t span = static_cast<std::size_t>(d.span);
  d.padded.assign(span * static_cast<std::size_t>(dstSize), 0.0f);
  for (int x = 0; x < dstSize; ++x) {
    const std::size_t xi = static_cast<std::size_t>(x);
    std::copy(d.weights.begin() + d.offset[xi], d.weights.begin() + d.offset[xi + 1], d.padded.begin() + xi * span);
  }
  return d;
}

}  // namespace

// Each destination row is summed along y as its source rows arrive (in
// order, so the sums are those of a whole-picture pass), then filtered along
// x once its last source row is in: the intermediate is a few rows, not a
// whole picture. The taps of both axes move forward with the index, so rows
// open and finish in order.
RowResampler::RowResampler(int srcWidth, int srcHeight, int dstWidth, int dstHeight)
    : rows_(std::make_unique<Taps>(makeTaps(dstHeight, srcHeight))),
      columns_(std::make_unique<Taps>(makeTaps(dstWidth, srcWidth))),
      srcWidth_(srcWidth),
      srcHeight_(srcHeight) {
  out_.width = dstWidth;
  out_.height = dstHeight;
  out_.pix.resize(static_cast<std::size_t>(dstWidth) * static_cast<std::size_t>(dstHeight));
  samples_.resize(static_cast<std::size_t>(srcWidth));
}

RowResampler::~RowResampler() = default;

void RowResampler::open() {
  // Room past the row's end for the zero-weight taps of the last columns.
  const std::size_t width = static_cast<std::size_t>(srcWidth_ + columns_->span);
  if (spare_.empty()) {
    sums_.emplace_back(width, 0.0f);
  } else {
    sums_.push_back(std::move(spare_.back()));
    spare_.pop_back();
    std::fill(sums_.back().begin(), sums_.back().end(), 0.0f);
  }
  ++opened_;
}

// Along x, four pixels at a time so that their sums do not wait on one
// another; each pixel still adds its taps in order (the zero weights past its
// count add nothing).
void RowResampler::finishFront() {
  const Taps& dx = *columns_;
  const float* row = sums_.front().data();
  const std::size_t width = static_cast<std::size_t>(out_.width), span = static_cast<std::size_t>(dx.span);
  std::uint8_t* o = out_.pix.data() + static_cast<std::size_t>(done_) * width;
  std::size_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const float* w = dx.padded.data() + x * span;
    const float* r0 = row + dx.first[x];
    const float* r1 = row + dx.first[x + 1];
    const float* r2 = row + dx.first[x + 2];
    const float* r3 = row + dx.first[x + 3];
    float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    for (std::size_t k = 0; k < span; ++k) {
      a0 += w[k] * r0[k];
      a1 += w[span + k] * r1[k];
      a2 += w[2 * span + k] * r2[k];
      a3 += w[3 * span + k] * r3[k];
    }
    o[x] = toByte(a0), o[x + 1] = toByte(a1), o[x + 2] = toByte(a2), o[x + 3] = toByte(a3);
  }
  for (; x < width; ++x) {
    const float* w = dx.padded.data() + x * span;
    const float* r = row + dx.first[x];
    float a = 0;
    for (std::size_t k = 0; k < span; ++k) a += w[k] * r[k];
    o[x] = toByte(a);
  }
  spare_.push_back(std::move(sums_.front()));
  sums_.pop_front();
  ++done_;
}

void RowResampler::Add(const std::uint8_t* row) {
  if (next_ >= srcHeight_) return;
  const Taps& dy = *rows_;
  while (opened_ < out_.height && dy.first[static_cast<std::size_t>(opened_)] <= next_) open();
  // The row as floats once, for the several destination rows it counts in.
  const std::size_t width = static_cast<std::size_t>(srcWidth_);
  std::transform(row, row + width, samples_.begin(), [](std::uint8_t v) { return static_cast<float>(v); });
  const float* r = samples_.data();
  for (int y = done_; y < opened_; ++y) {
    int k = next_ - dy.first[static_cast<std::size_t>(y)];
    if (k >= dy.count(y)) continue;
    float w = dy.weights[static_cast<std::size_t>(dy.offset[static_cast<std::size_t>(y)] + k)];
    addWeighted(sums_[static_cast<std::size_t>(y - done_)].data(), r, w, width);
  }
  ++next_;
  while (done_ < opened_ && dy.last(done_) < next_) finishFront();
}

Gray RowResampler::Finish() {
  while (opened_ < out_.height) open();
  while (done_ < opened_) finishFront();
  sums_.clear();
  spare_.clear();
  return std::move(out_);
}

Gray resample(const Gray& src, Rect crop, int dstWidth, int dstHeight) {
  RowResampler r(crop.x1 - crop.x0, crop.y1 - crop.y0, dstWidth, dstHeight);
  for (int y = crop.y0; y < crop.y1; ++y) {
    r.Add(src.pix.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(src.width) +
          static_cast<std::size_t>(crop.x0));
  }
  return r.Finish();
}

Extent fitSize(int width, int height, int maxWidth, int maxHeight) {
  double s = std::min({1.0, static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height});
  if (s >= 1) return Extent{width, height};
  int w = std::max(1, static_cast<int>(std::floor(width * s + 0.5)));
  int h = std::max(1, static_cast<int>(std::floor(height * s + 0.5)));
  return Extent{w, h};
}

Gray scaleToFit(Gray picture, int maxWidth, int maxHeight) {
  Extent fit = fitSize(picture.width, picture.height, maxWidth, maxHeight);
  if (fit.width == picture.width && fit.height == picture.height) return picture;
  return resample(picture, Rect{0, 0, picture.width, picture.height}, fit.width, fit.height);
}

}  // namespace inkfold::assets
