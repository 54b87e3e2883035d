// The two cover layouts. All positions derive from the canvas size W × H with
// integer arithmetic: margin m = ⌊W / 14⌋, text width T = W − 2m.
#include "cover/cover.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "assets/convert.h"
#include "cover/layout.h"

namespace inkfold::cover {

namespace {

constexpr int kCoverQuality = 85;
constexpr int kSubtitleSize = 46;
constexpr int kSiteSize = 54;
constexpr int kRuleThickness = 8;

struct Geometry {
  int w, h, m, t;
};

void fillRect(assets::Gray& canvas, assets::Rect r, std::uint8_t v) {
  int x0 = std::max(r.x0, 0), x1 = std::min(r.x1, canvas.width);
  for (int y = std::max(r.y0, 0); y < std::min(r.y1, canvas.height); ++y) {
    if (x0 >= x1) break;
    auto row = canvas.pix.begin() + static_cast<std::ptrdiff_t>(y) * canvas.width;
    std::fill(row + x0, row + x1, v);
  }
}

// Photo across the top, title below it, subtitle at the foot.
void photoLayout(assets::Gray& canvas, const Geometry& g, std::string_view title, std::string_view siteName,
                 std::string_view date, const assets::Picture& photo) {
  int p = 3 * g.h / 5;
  drawPhoto(canvas, assets::Rect{0, 0, g.w, p}, photo);
  int bottom = g.h - g.m;
  std::string sub = subtitle(siteName, date);
  if (!sub.empty()) {
    int lineHeight = drawLines(canvas, textFont(), sub, g.m, bottom - kSubtitleSize, kBlack, kSubtitleSize, Anchor::Bottom);
    bottom = bottom - lineHeight - g.m / 3;
  }
  int top = p + 2 * g.m / 3;
  FittedTitle fitted = fitTitle(title, g.t, bottom - top, 104, 52);
  drawWrapped(canvas, fitted.face, fitted.lines, g.m, top);
}

// Black band with the site name, the title, a short rule and the date.
void plainLayout(assets::Gray& canvas, const Geometry& g, std::string_view title, std::string_view siteName,
                 std::string_view date) {
  int k = g.h / 9;
  fillRect(canvas, assets::Rect{0, 0, g.w, k}, kBlack);
  if (!siteName.empty()) {
    std::string site = truncate(textFont(), siteName, g.t, kSiteSize);
    drawLines(canvas, textFont(), site, g.m, k / 2 + 18, kWhite, kSiteSize, Anchor::Baseline);
  }
  int top = k + 3 * g.m / 2;
  FittedTitle fitted = fitTitle(title, g.t, g.h - 2 * g.m - top, 140, 64);
  int end = drawWrapped(canvas, fitted.face, fitted.lines, g.m, top);
  int rule = end + 3 * g.m / 4;
  fillRect(canvas, assets::Rect{g.m, rule, g.m + g.w / 4, rule + kRuleThickness}, kBlack);
  if (!date.empty()) drawLines(canvas, textFont(), date, g.m, rule + g.m, kBlack, kSubtitleSize, Anchor::Baseline);
}

}  // namespace

void drawPhoto(assets::Gray& canvas, assets::Rect rect, const assets::Picture& photo) {
  assets::Gray gray = assets::ToGray(photo);
  int dw = rect.x1 - rect.x0, dh = rect.y1 - rect.y0;
  if (gray.width <= 0 || gray.height <= 0 || dw <= 0 || dh <= 0) return;
  double s = std::max(static_cast<double>(dw) / gray.width, static_cast<double>(dh) / gray.height);
  int cw = std::clamp(static_cast<int>(std::floor(dw / s)), 1, gray.width);
  int ch = std::clamp(static_cast<int>(std::floor(dh / s)), 1, gray.height);
  int ox = (gray.width - cw) / 2, oy = (gray.height - ch) / 2;
  assets::Gray fitted = assets::resample(gray, assets::Rect{ox, oy, ox + cw, oy + ch}, dw, dh);
  for (int y = 0; y < dh; ++y) {
    int cy = rect.y0 + y;
    if (cy < 0 || cy >= canvas.height) continue;
    for (int x = 0; x < dw; ++x) {
      int cx = rect.x0 + x;
      if (cx >= 0 && cx < canvas.width) {
        canvas.pix[static_cast<std::size_t>(cy) * static_cast<std::size_t>(canvas.width) + static_cast<std::size_t>(cx)] =
            fitted.pix[static_cast<std::size_t>(y) * static_cast<std::size_t>(dw) + static_cast<std::size_t>(x)];
      }
    }
  }
}

core::Result<std::string> Render(std::string_view title, std::string_view siteName, std::string_view date,
                                 const assets::Picture* photo, const device::Profile& profile) {
  Geometry g{profile.CoverWidth, profile.CoverHeight, profile.CoverWidth / 14, 0};
  g.t = g.w - 2 * g.m;
  assets::Gray canvas{g.w, g.h, {}};
  canvas.pix.assign(static_cast<std::size_t>(std::max(g.w, 0)) * static_cast<std::size_t>(std::max(g.h, 0)), kWhite);
  if (photo != nullptr) {
    photoLayout(canvas, g, title, siteName, date, *photo);
  } else {
    plainLayout(canvas, g, title, siteName, date);
  }
  return assets::encodeGrayJPEG(canvas, kCoverQuality);
}

}  // namespace inkfold::cover
