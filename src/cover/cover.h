// The book's cover: a grey picture of the device's cover size with the
// article's title in large bold type, and either the lead photograph across
// the top with the site name and date below the title, or a black band with
// the site name above the title, a short rule and the date. Encoded as JPEG.
// Text is drawn with two built-in faces; characters they lack come from the
// installed fonts fontconfig finds, read on first need.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "assets/picture.h"
#include "core/result.h"
#include "device/profile.h"

namespace inkfold::cover {

// The cover as a baseline one-component JPEG at quality 85, exactly
// profile.CoverWidth × profile.CoverHeight pixels. date is the display date or
// empty; photo is optional (nullptr: the plain layout) and only read. The
// texts are laid out in language, the article's BCP 47 tag, where it is
// written in their script (empty: the language their letters suggest). Texts
// that do not fit are shortened or cut by the canvas edge, never an error;
// nor is a character no font has (drawn as an empty box). The title is set
// right to left, against the right margin, when its first strong character is
// right-to-left. The only failure is the JPEG encoder's, returned unchanged.
// Does not look at any cancellation token.
core::Result<std::string> Render(std::string_view title, std::string_view siteName, std::string_view date,
                                 const assets::Picture* photo, const device::Profile& profile,
                                 std::string_view language = {});

// A cover begun before it is known whether its photograph will come: the
// blank page and the layout of its texts, the parts that need no photograph,
// so that they can be made while the photograph is converted. Move only.
class Sketch {
 public:
  Sketch(Sketch&&) noexcept;
  Sketch& operator=(Sketch&&) noexcept;
  ~Sketch();

 private:
  struct Parts;
  explicit Sketch(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
  friend Sketch Begin(std::string_view, std::string_view, std::string_view, bool, const device::Profile&,
                      std::string_view);
  friend core::Result<std::string> Finish(Sketch, const assets::Picture*, const assets::Gray*);
};

// The sketch of Render's cover with these texts, laid out for a photograph
// or without one. Takes turns with Render and Finish on other threads.
Sketch Begin(std::string_view title, std::string_view siteName, std::string_view date, bool withPhoto,
             const device::Profile& profile, std::string_view language = {});

// Render's cover, exactly, from a sketch of its texts: the layout is made
// again when photo's presence (nullptr: none) is not what it was begun for.
// fitted, when given, is FitPhoto of photo made ahead, and drawn instead.
core::Result<std::string> Finish(Sketch sketch, const assets::Picture* photo, const assets::Gray* fitted = nullptr);

// The photograph as a cover shows it: scaled to cover PhotoSize(profile),
// centred and cut to it. Safe beside any drawing.
assets::Gray FitPhoto(const assets::Gray& photo, const device::Profile& profile);

// The place of the photograph on a cover of profile's size: the picture is
// scaled to cover it and cut to it, so any photograph at least this large on
// both sides draws as well as a larger copy of it.
assets::Extent PhotoSize(const device::Profile& profile);

}  // namespace inkfold::cover
