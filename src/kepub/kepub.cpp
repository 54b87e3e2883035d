/*
 * Two whole-book entry points over Converter, both forcing hyphenation: one opens a finished
 * archive and collects what the converter sends its sink, the other converts the writer's files in
 * memory and zips them afterwards.
 */
#include "kepub/kepub.h"

#include "core/format.h"

namespace inkfold::kepub {

core::Result<std::string> Convert(const core::Context& ctx, std::string_view epub) {
  auto reader = zip::Reader::Open(epub);
  if (!reader) return core::fail(core::errorf("reading the EPUB: %w", {reader.error()}));
  Converter converter({Option::kForceHyphenation});
  std::string out;
  auto converted = converter.Convert(
      ctx,
      [&out](std::string_view bytes) -> core::Result<void> {
        // Runs only once the whole archive has been built, so a failed conversion leaves out
        // empty.
        out.append(bytes);
        return core::ok();
      },
      *reader);
  if (!converted) return core::fail(core::errorf("converting to KEPUB: %w", {converted.error()}));
  return out;
}

core::Result<std::string> Write(const core::Context& ctx, const epub::Writer& writer) {
  Converter converter({Option::kForceHyphenation});
  auto files = converter.ConvertFiles(ctx, writer.Files());
  if (!files) return core::fail(core::errorf("converting to KEPUB: %w", {files.error()}));
  auto bytes = epub::Zip(*files);
  if (!bytes) return core::fail(core::errorf("converting to KEPUB: %w", {bytes.error()}));
  return std::move(*bytes);
}

}  // namespace inkfold::kepub
