// KEPUB conversion: turns a finished EPUB into the variant Kobo readers open
// natively (numbered sentence spans, two wrapper divisions and a few styles in
// every content document; a re-indented package document). Entry names never
// change; choosing the .kepub.epub file name is the saver's job.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/context.h"
#include "core/result.h"
#include "zip/zip.h"

namespace inkfold::kepub {

// Converts the EPUB in epub with hyphenation forced on and returns the KEPUB's
// bytes. Fails with "reading the EPUB: %w" when epub is not a ZIP archive and
// with "converting to KEPUB: %w" around any converter error (a cancelled ctx
// included, so is(err, core::Canceled) holds then).
core::Result<std::string> Convert(const core::Context& ctx, std::string_view epub);

// The converter's settings beyond its defaults.
enum class Option {
  kForceHyphenation,  // adds a style turning hyphenation on to every content document
};

// The KEPUB converter. Immutable once made; one converter may run several
// conversions, also at once.
class Converter {
 public:
  explicit Converter(std::vector<Option> options = {});

  // Reads the package in `in` and writes the complete KEPUB archive into out
  // in one call. Content documents are transformed on a few worker threads;
  // `in` is used on the calling thread only. Errors (the first one ends the
  // work and nothing reaches out):
  //   "read source EPUB: %w" (container or package document missing or broken),
  //   "transform %q: %w", "write mimetype: %w", "copy %q to output EPUB: %w",
  //   "write %q to output EPUB: %w", "finalize output EPUB: %w", the sink's
  //   error, and ctx's error once it is cancelled (looked at between entries).
  core::Result<void> Convert(const core::Context& ctx, const core::Sink& out, zip::Reader& in) const;

 private:
  bool hyphenate_ = false;
};

}  // namespace inkfold::kepub
