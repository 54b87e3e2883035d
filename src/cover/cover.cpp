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

void fillRect(assets::Gray& canvas, assets::Rect r, std::uint8_t v) {
  int x0 = std::max(r.x0, 0), x1 = std::min(r.x1, canvas.width);
  for (int y = std::max(r.y0, 0); y < std::min(r.y1, canvas.height); ++y) {
    if (x0 >= x1) break;
    auto row = canvas.pix.begin() + static_cast<std::ptrdiff_t>(y) * canvas.width;
    std::fill(row + x0, row + x1, v);
  }
}

// The photograph's place on a w × h cover: across the top, three fifths down.
assets::Extent photoPlace(int w, int h) { return assets::Extent{w, 3 * h / 5}; }

// Photo across the top, title below it, subtitle at the foot.
void planPhoto(CoverPlan& plan, int w, int h, std::string_view title, std::string_view siteName,
               std::string_view date) {
  int m = plan.margin;
  assets::Extent size = photoPlace(w, h);
  plan.photo = {0, 0, size.width, size.height};
  int bottom = h - m;
  plan.subtitle = subtitle(siteName, date);
  if (!plan.subtitle.empty()) {
    Face face = faceFor(textFont(), kSubtitleSize);
    plan.subtitleBaseline = bottom - kSubtitleSize - face.descent;
    bottom = bottom - (face.ascent + face.descent) - m / 3;
  }
  plan.titleTop = plan.photo.y1 + 2 * m / 3;
  plan.title = fitTitle(title, w - 2 * m, bottom - plan.titleTop, 104, 52, plan.language);
}

// Black band with the site name, the title, a short rule and the date.
void planPlain(CoverPlan& plan, int w, int h, std::string_view title, std::string_view siteName,
               std::string_view date) {
  int m = plan.margin;
  plan.band = {0, 0, w, h / 9};
  if (!siteName.empty()) {
    plan.site = truncate(textFont(), siteName, w - 2 * m, kSiteSize, plan.language);
    plan.siteBaseline = plan.band.y1 / 2 + 18;
  }
  plan.titleTop = plan.band.y1 + 3 * m / 2;
  plan.title = fitTitle(title, w - 2 * m, h - 2 * m - plan.titleTop, 140, 64, plan.language);
  int rule = wrappedBottom(plan.title.face, plan.title.lines.size(), plan.titleTop) + 3 * m / 4;
  plan.rule = {m, rule, m + w / 4, rule + kRuleThickness};
  plan.date = std::string(date);
  if (!date.empty()) plan.dateBaseline = rule + m;
}

void draw(assets::Gray& canvas, const CoverPlan& plan, const assets::Picture* photo) {
  int m = plan.margin;
  if (photo != nullptr) drawPhoto(canvas, plan.photo, *photo);
  fillRect(canvas, plan.band, kBlack);
  if (!plan.site.empty()) {
    drawLines(canvas, textFont(), plan.site, m, plan.siteBaseline, kWhite, kSiteSize, Anchor::kBaseline, plan.language);
  }
  drawWrapped(canvas, plan.title, m, canvas.width - m, plan.titleTop);
  if (!plan.subtitle.empty()) {
    drawLines(canvas, textFont(), plan.subtitle, m, plan.subtitleBaseline, kBlack, kSubtitleSize, Anchor::kBaseline,
              plan.language);
  }
  fillRect(canvas, plan.rule, kBlack);
  if (!plan.date.empty()) {
    drawLines(canvas, textFont(), plan.date, m, plan.dateBaseline, kBlack, kSubtitleSize, Anchor::kBaseline,
              plan.language);
  }
}

}  // namespace

void drawPhoto(assets::Gray& canvas, assets::Rect rect, const assets::Picture& photo) {
  int dw = rect.x1 - rect.x0, dh = rect.y1 - rect.y0;
  if (photo.width <= 0 || photo.height <= 0 || dw <= 0 || dh <= 0) return;
  double s = std::max(static_cast<double>(dw) / photo.width, static_cast<double>(dh) / photo.height);
  int cw = std::clamp(static_cast<int>(std::floor(dw / s)), 1, photo.width);
  int ch = std::clamp(static_cast<int>(std::floor(dh / s)), 1, photo.height);
  int ox = (photo.width - cw) / 2, oy = (photo.height - ch) / 2;
  assets::Gray fitted = assets::resample(photo, assets::Rect{ox, oy, ox + cw, oy + ch}, dw, dh);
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

CoverPlan planCover(std::string_view title, std::string_view siteName, std::string_view date, bool withPhoto,
                    int width, int height, std::string_view language) {
  CoverPlan plan;
  plan.margin = width / 14;
  plan.language = std::string(language);
  if (withPhoto) {
    planPhoto(plan, width, height, title, siteName, date);
  } else {
    planPlain(plan, width, height, title, siteName, date);
  }
  plan.titleBottom = wrappedBottom(plan.title.face, plan.title.lines.size(), plan.titleTop);
  return plan;
}

core::Result<std::string> Render(std::string_view title, std::string_view siteName, std::string_view date,
                                 const assets::Picture* photo, const device::Profile& profile,
                                 std::string_view language) {
  int w = profile.CoverWidth, h = profile.CoverHeight;
  assets::Gray canvas{w, h, {}};
  canvas.pix.assign(static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0)), kWhite);
  draw(canvas, planCover(title, siteName, date, photo != nullptr, w, h, language), photo);
  return assets::encodeGrayJPEG(canvas, kCoverQuality);
}

assets::Extent PhotoSize(const device::Profile& profile) {
  return photoPlace(profile.CoverWidth, profile.CoverHeight);
}

}  // namespace inkfold::cover
