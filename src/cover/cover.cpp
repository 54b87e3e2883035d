// The two cover layouts. All positions derive from the canvas size W × H with
// integer arithmetic: margin m = ⌊W / 14⌋, text width T = W − 2m.
#include "cover/cover.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>

#include "assets/convert.h"
#include "cover/layout.h"

namespace inkfold::cover {

namespace {

constexpr int kCoverQuality = 85;
// Text sizes and the rule's thickness are fixed pixel counts: unlike the margin, they do not
// shrink or grow with the canvas. The plain layout's date is drawn at kSubtitleSize too.
constexpr int kSubtitleSize = 46;
constexpr int kSiteSize = 54;
constexpr int kRuleThickness = 8;

// The faces are not for two threads at once: covers are drawn in turn.
std::mutex& drawing() {
  static std::mutex m;
  return m;
}

// Right and bottom edges are exclusive. An empty rectangle paints nothing, so draw can pass a band
// or rule that the chosen layout left unset.
void fillRect(assets::Gray& canvas, assets::Rect r, std::uint8_t v) {
  int x0 = std::max(r.x0, 0), x1 = std::min(r.x1, canvas.width);
  for (int y = std::max(r.y0, 0); y < std::min(r.y1, canvas.height); ++y) {
    // A rectangle wholly beside the canvas has x0 past x1 after clipping, and std::fill needs its
    // range in order.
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
  // bottom is the lowest row the title may reach. A subtitle moves it up by its own line height
  // and a third of the margin; without one the title may run down to the margin.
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
    // Letters stand on the baseline, so it lies below the band's middle: 208 / 2 + 18 = 122 for a
    // cover 1872 high.
    plan.siteBaseline = plan.band.y1 / 2 + 18;
  }
  plan.titleTop = plan.band.y1 + 3 * m / 2;
  // The two margins kept free below the title hold the rule and the date: the date's baseline is
  // at most 3m/4 + m below the title, which leaves about m/4 for its descenders.
  plan.title = fitTitle(title, w - 2 * m, h - 2 * m - plan.titleTop, 140, 64, plan.language);
  // Measured from the lines the title really took, so the rule and date move up under a short
  // title.
  int rule = wrappedBottom(plan.title.face, plan.title.lines.size(), plan.titleTop) + 3 * m / 4;
  plan.rule = {m, rule, m + w / 4, rule + kRuleThickness};
  plan.date = std::string(date);
  if (!date.empty()) plan.dateBaseline = rule + m;
}

// Expects a white canvas, or one with the photograph already pasted, in which case photo is null.
// Both side margins go to drawWrapped because a right-to-left title is set against the right one.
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

namespace {

// photo scaled to cover dw × dh and cut to it, centred; empty when either is.
template <class Photo>
assets::Gray fitPhoto(const Photo& photo, int dw, int dh) {
  if (photo.width <= 0 || photo.height <= 0 || dw <= 0 || dh <= 0) return {};
  // The larger ratio makes the photo fill both sides, and the excess is cut. A 3000 × 1000 photo
  // on 1404 × 1123 gives s = 1.123, so 1250 columns are kept, starting at (3000 - 1250) / 2 = 875.
  double s = std::max(static_cast<double>(dw) / photo.width, static_cast<double>(dh) / photo.height);
  // The lower bound matters for extreme shapes: a photo 1 wide and 1000 high gives s = 1404 and a
  // height of 1123 / 1404, which floors to 0. The upper bound keeps rounding from reaching past
  // the photo.
  int cw = std::clamp(static_cast<int>(std::floor(dw / s)), 1, photo.width);
  int ch = std::clamp(static_cast<int>(std::floor(dh / s)), 1, photo.height);
  int ox = (photo.width - cw) / 2, oy = (photo.height - ch) / 2;
  return assets::resample(photo, assets::Rect{ox, oy, ox + cw, oy + ch}, dw, dh);
}

// Copies without scaling, so a picture of any other size than rect is ignored, including the empty
// one fitPhoto returns. Pixels outside the canvas are skipped.
void paste(assets::Gray& canvas, assets::Rect rect, const assets::Gray& fitted) {
  int dw = rect.x1 - rect.x0, dh = rect.y1 - rect.y0;
  if (fitted.width != dw || fitted.height != dh) return;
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

}  // namespace

void drawPhoto(assets::Gray& canvas, assets::Rect rect, const assets::Picture& photo) {
  paste(canvas, rect, fitPhoto(photo, rect.x1 - rect.x0, rect.y1 - rect.y0));
}

// Measures text with the shared faces but takes no lock: Begin and Finish hold drawing() around
// it, and the mutex is not recursive, so locking here would deadlock.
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

// Owns copies of the texts, since the views given to Begin may be gone by the time Finish has to
// lay them out again.
struct Sketch::Parts {
  std::string title, siteName, date, language;
  int width = 0, height = 0;
  bool withPhoto = false;
  assets::Gray canvas;
  CoverPlan plan;
};

// These members are defined here because destroying the unique_ptr needs the complete Parts, which
// the header only declares.
Sketch::Sketch(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
Sketch::Sketch(Sketch&&) noexcept = default;
Sketch& Sketch::operator=(Sketch&&) noexcept = default;
Sketch::~Sketch() = default;

Sketch Begin(std::string_view title, std::string_view siteName, std::string_view date, bool withPhoto,
             const device::Profile& profile, std::string_view language) {
  auto parts = std::make_unique<Sketch::Parts>();
  parts->title = std::string(title);
  parts->siteName = std::string(siteName);
  parts->date = std::string(date);
  parts->language = std::string(language);
  parts->width = profile.CoverWidth;
  parts->height = profile.CoverHeight;
  parts->withPhoto = withPhoto;
  const int w = parts->width, h = parts->height;
  parts->canvas = assets::Gray{w, h, {}};
  // A negative size counts as 0; cast directly to size_t it would ask for a huge buffer.
  parts->canvas.pix.assign(static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0)), kWhite);
  // Locked only now, so copying the texts and filling the page do not hold up other threads'
  // drawing.
  std::lock_guard lock(drawing());
  parts->plan = planCover(title, siteName, date, withPhoto, w, h, language);
  return Sketch(std::move(parts));
}

// Takes the sketch by value and draws on its canvas, so each sketch serves once. It must not have
// been moved from, as parts_ is used unchecked.
core::Result<std::string> Finish(Sketch sketch, const assets::Picture* photo, const assets::Gray* fitted) {
  Sketch::Parts& s = *sketch.parts_;
  std::lock_guard lock(drawing());
  // Begin leaves the canvas blank, so a wrong guess about the photograph costs only a new plan.
  if (s.withPhoto != (photo != nullptr)) {
    s.plan = planCover(s.title, s.siteName, s.date, photo != nullptr, s.width, s.height, s.language);
  }
  const assets::Rect& place = s.plan.photo;
  // A fit made for another cover size fails this test, and draw then fits photo itself.
  if (photo != nullptr && fitted != nullptr && fitted->width == place.x1 - place.x0 &&
      fitted->height == place.y1 - place.y0) {
    paste(s.canvas, place, *fitted);
    photo = nullptr;  // drawn
  }
  draw(s.canvas, s.plan, photo);
  return assets::encodeGrayJPEG(s.canvas, kCoverQuality);
}

core::Result<std::string> Render(std::string_view title, std::string_view siteName, std::string_view date,
                                 const assets::Picture* photo, const device::Profile& profile,
                                 std::string_view language) {
  // Begin releases the drawing lock before Finish takes it, so another thread's cover may be drawn
  // in between.
  return Finish(Begin(title, siteName, date, photo != nullptr, profile, language), photo);
}

// Uses the same photoPlace as planPhoto, so the result passes Finish's size test for this profile.
// It touches no face and needs no lock.
assets::Gray FitPhoto(const assets::Gray& photo, const device::Profile& profile) {
  assets::Extent place = photoPlace(profile.CoverWidth, profile.CoverHeight);
  return fitPhoto(photo, place.width, place.height);
}

assets::Extent PhotoSize(const device::Profile& profile) {
  return photoPlace(profile.CoverWidth, profile.CoverHeight);
}

}  // namespace inkfold::cover
