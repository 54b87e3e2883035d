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

// For each destination index: the first contributing source index (relative
// to the crop) and its normalised weights.
struct Distrib {
  std::vector<int> first;
  std::vector<int> offset;  // into weights; offset[i + 1] - offset[i] taps
  std::vector<float> weights;
};

Distrib makeDistrib(int dstSize, int srcSize) {
  double scale = static_cast<double>(srcSize) / dstSize;
  double halfWidth = kSupport, argScale = 1.0;
  if (scale > 1) {
    halfWidth *= scale;
    argScale = 1 / scale;
  }
  Distrib d;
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
  }
  return d;
}

// One destination row of the crop resampled along y into acc (crop width).
void verticalRow(const Gray& src, Rect crop, const Distrib& d, int y, std::vector<float>& acc) {
  const std::size_t cw = acc.size();
  std::fill(acc.begin(), acc.end(), 0.0f);
  float* __restrict out = acc.data();
  int begin = d.offset[static_cast<std::size_t>(y)], end = d.offset[static_cast<std::size_t>(y) + 1];
  for (int k = begin; k < end; ++k) {
    float w = d.weights[static_cast<std::size_t>(k)];
    std::size_t sy = static_cast<std::size_t>(crop.y0 + d.first[static_cast<std::size_t>(y)] + (k - begin));
    const std::uint8_t* __restrict row =
        src.pix.data() + sy * static_cast<std::size_t>(src.width) + static_cast<std::size_t>(crop.x0);
    for (std::size_t x = 0; x < cw; ++x) out[x] += w * static_cast<float>(row[x]);
  }
}

// A filtered sample (0..255 scale, may overshoot) as 8 bits: to 16 bits with
// rounding and clamping, then the high byte.
inline std::uint8_t toByte(float v) {
  float s = v * 257.0f + 0.5f;
  if (!(s > 0.0f)) return 0;
  if (s >= 65535.0f) return 255;
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(s) >> 8);
}

}  // namespace

Gray resample(const Gray& src, Rect crop, int dstWidth, int dstHeight) {
  Distrib dy = makeDistrib(dstHeight, crop.y1 - crop.y0);
  Distrib dx = makeDistrib(dstWidth, crop.x1 - crop.x0);
  Gray out;
  out.width = dstWidth;
  out.height = dstHeight;
  out.pix.resize(static_cast<std::size_t>(dstWidth) * static_cast<std::size_t>(dstHeight));
  // Row by row: each destination row is filtered along y, then along x, so
  // the intermediate is one row, not a whole picture.
  std::vector<float> row(static_cast<std::size_t>(crop.x1 - crop.x0));
  for (int y = 0; y < dstHeight; ++y) {
    verticalRow(src, crop, dy, y, row);
    std::uint8_t* o = out.pix.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(dstWidth);
    for (int x = 0; x < dstWidth; ++x) {
      std::size_t xi = static_cast<std::size_t>(x);
      const float* w = dx.weights.data() + dx.offset[xi];
      int n = dx.offset[xi + 1] - dx.offset[xi];
      const float* r = row.data() + dx.first[xi];
      float acc = 0;
      for (int k = 0; k < n; ++k) acc += w[k] * r[k];
      o[x] = toByte(acc);
    }
  }
  return out;
}

Gray scaleToFit(Gray picture, int maxWidth, int maxHeight) {
  double s = std::min({1.0, static_cast<double>(maxWidth) / picture.width,
                       static_cast<double>(maxHeight) / picture.height});
  if (s >= 1) return picture;
  int w = std::max(1, static_cast<int>(std::floor(picture.width * s + 0.5)));
  int h = std::max(1, static_cast<int>(std::floor(picture.height * s + 0.5)));
  return resample(picture, Rect{0, 0, picture.width, picture.height}, w, h);
}

}  // namespace inkfold::assets
