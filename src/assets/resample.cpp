// Separable Catmull-Rom resampling, along y and then along x. Each destination pixel x takes the source pixels
// around (x + 0.5) × r − 0.5, r = source size ÷ destination size; when
// shrinking the kernel is stretched by r so that every source pixel counts.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The n samples of a row as floats.
__attribute__((target_clones("avx2", "default"))) void toFloats(const std::uint8_t* __restrict row,
                                                                 float* __restrict out, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x) out[x] = static_cast<float>(row[x]);
}

// sum[x] = w × row[x]: a destination row's first source row. The same value
// as adding it to 0 (only the sign of a zero can differ, and toByte makes
// both zeros 0), without clearing the row first.
__attribute__((target_clones("avx2", "default"))) void setWeighted(float* __restrict sum,
                                                                    const float* __restrict row, float w,
                                                                    std::size_t n) {
  for (std::size_t x = 0; x < n; ++x) sum[x] = w * row[x];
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
  // The same again eight indices at a time, for the vector filter along x.
  // Block b holds indices 8b .. 8b + 7: index 8b + i starts lane[8b + i]
  // samples after first[8b], and blockWeights[(b × span + k) × 8 + i] is
  // its weight k. Only whole blocks; reach[b]: how far apart its taps start.
  enum class Reach : std::uint8_t { kEight, kSixteen, kFarther };  // every lane below 8, below 16, or not
  std::vector<std::int32_t> lane;
  std::vector<float> blockWeights;
  std::vector<Reach> reach;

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
  const std::size_t whole = static_cast<std::size_t>(dstSize) / 8 * 8;
  d.lane.resize(whole);
  d.blockWeights.resize(whole * span);
  d.reach.assign(whole / 8, RowResampler::Taps::Reach::kEight);
  for (std::size_t x = 0; x < whole; ++x) {
    const std::size_t block = x / 8, i = x % 8;
    d.lane[x] = d.first[x] - d.first[block * 8];
    const auto reach = d.lane[x] < 0 || d.lane[x] > 15 ? RowResampler::Taps::Reach::kFarther
                       : d.lane[x] > 7                 ? RowResampler::Taps::Reach::kSixteen
                                                       : RowResampler::Taps::Reach::kEight;
    d.reach[block] = std::max(d.reach[block], reach);
    for (std::size_t k = 0; k < span; ++k) d.blockWeights[(block * span + k) * 8 + i] = d.padded[x * span + k];
  }
  return d;
}

// A filtered sample in sums of destination x from r = the row at first[x]
// onwards, taps in order, the zero weights past its count included.
inline float filtered(const float* w, const float* r, std::size_t span) {
  float a = 0;
  for (std::size_t k = 0; k < span; ++k) a += w[k] * r[k];
  return a;
}

// Along x for destination pixels x0 .. x1 - 1, four at a time so that their
// sums do not wait on one another; each pixel still adds its taps in order.
void filterPixels(const float* row, const RowResampler::Taps& dx, std::size_t x0, std::size_t x1, std::uint8_t* o) {
  const std::size_t span = static_cast<std::size_t>(dx.span);
  std::size_t x = x0;
  for (; x + 4 <= x1; x += 4) {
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
  for (; x < x1; ++x) o[x] = toByte(filtered(dx.padded.data() + x * span, row + dx.first[x], span));
}

// How far past a row's last sample the vector filter may read: the second
// eight samples of the last block's last tap.
constexpr std::size_t kVectorOverread = 16;

#if defined(__x86_64__)
// toByte of eight sums, stored: max takes 0 for NaN as toByte does, then
// the clamp to 65535, the truncation and the high byte.
__attribute__((target("avx2"))) inline void storeBytes(__m256 sums, std::uint8_t* o) {
  __m256 s = _mm256_add_ps(_mm256_mul_ps(sums, _mm256_set1_ps(257.0f)), _mm256_set1_ps(0.5f));
  s = _mm256_min_ps(_mm256_max_ps(s, _mm256_setzero_ps()), _mm256_set1_ps(65535.0f));
  const __m256i v = _mm256_srli_epi32(_mm256_cvttps_epi32(s), 8);
  const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(words, words));
}

// Along x, a block of eight destination pixels a vector: the samples of tap
// k of the eight are among the sixteen from first[8b] + k on, and each lane
// picks its own (out of the first eight alone when the block's taps start
// within them). The sums are those of filterPixels: a multiplication and an
// addition a tap, in order, no fused multiply-add. Blocks whose taps start
// further apart (a shrink past about two) and the last few pixels go to
// filterPixels.
__attribute__((target("avx2"))) void filterRowAvx2(const float* row, const RowResampler::Taps& dx,
                                                    std::size_t width, std::uint8_t* o) {
  const std::size_t span = static_cast<std::size_t>(dx.span), whole = dx.lane.size();
  const __m256i seven = _mm256_set1_epi32(7);
  for (std::size_t x = 0; x < whole; x += 8) {
    const RowResampler::Taps::Reach reach = dx.reach[x / 8];
    if (reach == RowResampler::Taps::Reach::kFarther) {
      filterPixels(row, dx, x, x + 8, o);
      continue;
    }
    // vpermps reads the low three bits of each lane's index.
    const __m256i lane = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dx.lane.data() + x));
    const float* r = row + dx.first[x];
    const float* w = dx.blockWeights.data() + x * span;
    __m256 a = _mm256_setzero_ps();
    if (reach == RowResampler::Taps::Reach::kEight) {
      for (std::size_t k = 0; k < span; ++k) {
        a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_loadu_ps(w + 8 * k),
                                           _mm256_permutevar8x32_ps(_mm256_loadu_ps(r + k), lane)));
      }
    } else {
      const __m256 second = _mm256_castsi256_ps(_mm256_cmpgt_epi32(lane, seven));
      for (std::size_t k = 0; k < span; ++k) {
        const __m256 lo = _mm256_permutevar8x32_ps(_mm256_loadu_ps(r + k), lane);
        const __m256 hi = _mm256_permutevar8x32_ps(_mm256_loadu_ps(r + k + 8), lane);
        a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_loadu_ps(w + 8 * k), _mm256_blendv_ps(lo, hi, second)));
      }
    }
    storeBytes(a, o + x);
  }
  filterPixels(row, dx, whole, width, o);
}

bool haveAvx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

// One destination row along x from its sums.
void filterRow(const float* row, const RowResampler::Taps& dx, std::size_t width, std::uint8_t* o) {
#if defined(__x86_64__)
  if (haveAvx2()) {
    filterRowAvx2(row, dx, width, o);
    return;
  }
#endif
  filterPixels(row, dx, 0, width, o);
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

// A new destination row's sums: cleared, or left for its first source row
// to set when that is the row being added. The room past the row's end, for
// the zero-weight taps of the last columns and the vector filter's reads, is
// never written and stays zero.
void RowResampler::open() {
  const std::size_t width = static_cast<std::size_t>(srcWidth_ + columns_->span) + kVectorOverread;
  if (spare_.empty()) {
    sums_.emplace_back(width, 0.0f);
  } else {
    sums_.push_back(std::move(spare_.back()));
    spare_.pop_back();
    if (rows_->first[static_cast<std::size_t>(opened_)] != next_) {
      std::fill(sums_.back().begin(), sums_.back().begin() + srcWidth_, 0.0f);
    }
  }
  ++opened_;
}

void RowResampler::finishFront() {
  const std::size_t width = static_cast<std::size_t>(out_.width);
  filterRow(sums_.front().data(), *columns_, width, out_.pix.data() + static_cast<std::size_t>(done_) * width);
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
  toFloats(row, samples_.data(), width);
  const float* r = samples_.data();
  for (int y = done_; y < opened_; ++y) {
    int k = next_ - dy.first[static_cast<std::size_t>(y)];
    if (k >= dy.count(y)) continue;
    float w = dy.weights[static_cast<std::size_t>(dy.offset[static_cast<std::size_t>(y)] + k)];
    float* sum = sums_[static_cast<std::size_t>(y - done_)].data();
    if (k == 0) {  // its first source row: open left the sums for it
      setWeighted(sum, r, w, width);
    } else {
      addWeighted(sum, r, w, width);
    }
  }
  ++next_;
  while (done_ < opened_ && dy.last(done_) < next_) finishFront();
}

Gray RowResampler::Finish() {
  next_ = srcHeight_;  // rows never added count as black: open clears the rest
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

Gray resample(const Picture& src, Rect crop, int dstWidth, int dstHeight) {
  const std::size_t perPixel = src.layout == PixelLayout::kGray8 ? 1 : src.layout == PixelLayout::kRGB8 ? 3 : 4;
  const std::size_t width = static_cast<std::size_t>(crop.x1 - crop.x0);
  std::vector<std::uint8_t> grey(src.layout == PixelLayout::kGray8 ? 0 : width);
  RowResampler r(crop.x1 - crop.x0, crop.y1 - crop.y0, dstWidth, dstHeight);
  for (int y = crop.y0; y < crop.y1; ++y) {
    const std::uint8_t* row = src.pix.data() +
                              (static_cast<std::size_t>(y) * static_cast<std::size_t>(src.width) +
                               static_cast<std::size_t>(crop.x0)) * perPixel;
    if (grey.empty()) {
      r.Add(row);
    } else {
      grayRow(src.layout, row, grey.data(), width);
      r.Add(grey.data());
    }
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
