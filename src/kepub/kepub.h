// KEPUB conversion: turns a book into the variant Kobo readers open natively
// (numbered sentence spans, two wrapper divisions and a few styles in every
// content document; a re-indented package document), either a book still in
// the EPUB writer, changed in memory and zipped once, or a finished EPUB from
// elsewhere. Entry names never change and entries keep their order; choosing
// the .kepub.epub file name is the saver's job.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/context.h"
#include "core/result.h"
#include "epub/writer.h"
#include "zip/zip.h"

namespace inkfold::kepub {

// Converts the EPUB in epub with hyphenation forced on and returns the KEPUB's
// bytes. Fails with "reading the EPUB: %w" when epub is not a ZIP archive and
// with "converting to KEPUB: %w" around any converter error (a cancelled ctx
// included, so is(err, core::Canceled) holds then).
core::Result<std::string> Convert(const core::Context& ctx, std::string_view epub);

// The KEPUB of the book in writer with hyphenation forced on: the writer's
// files converted in memory and zipped in the EPUB's layout (epub::Zip), so
// the bytes equal those Convert makes of the writer's EPUB. Fails with
// "converting to KEPUB: %w" around any converter or archive error (a
// cancelled ctx included).
core::Result<std::string> Write(const core::Context& ctx, const epub::Writer& writer);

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
  // in one call: mimetype stored, then every other entry in the order of
  // `in`, copied raw or, for the package and content documents, deflated
  // afresh with the entry's date, extra field, comment and attributes.
  // Directory entries and files operating systems leave behind are dropped.
  // Content documents are transformed on a few worker threads; `in` is used
  // on the calling thread only. Errors (the first one ends the work and
  // nothing reaches out):
  //   "read source EPUB: %w" (container or package document missing or broken),
  //   "transform %q: %w" (the first failing document in entry order),
  //   "write mimetype: %w", "copy %q to output EPUB: %w",
  //   "write %q to output EPUB: %w", "finalize output EPUB: %w", the sink's
  //   error, and ctx's error once it is cancelled (looked at between entries).
  core::Result<void> Convert(const core::Context& ctx, const core::Sink& out, zip::Reader& in) const;

  // The same conversion of an unzipped package: files are its entries other
  // than mimetype, by name. Returns them in the same order with the package
  // and content documents converted and the entries Convert drops left out.
  // Fails like Convert ("read source EPUB: %w", "transform %q: %w", ctx's error).
  core::Result<std::vector<epub::PackageFile>> ConvertFiles(const core::Context& ctx,
                                                            std::vector<epub::PackageFile> files) const;

 private:
  bool hyphenate_ = false;
};

}  // namespace inkfold::kepub
