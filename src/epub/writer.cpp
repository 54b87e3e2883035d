/*
 * Collects the parts of a book in memory and generates nothing until it is asked. The setters and
 * Add methods only change book_; Files hands it to packageFiles, and Write passes that result
 * through Zip to the sink. Names are checked as parts arrive, so a refused part leaves book_ as it
 * was. SetCover needs its image added first, and style sheets, images, sections and meta entries
 * keep the order of the calls.
 */
#include "epub/writer.h"

#include "codec/uuid.h"
#include "core/format.h"
#include "epub/package.h"

namespace inkfold::epub {
namespace {

constexpr std::string_view kCoverCssName = "cover.css";
// SetCover claims this name, so it fails after a section called "cover.xhtml", and also when
// called a second time.
constexpr std::string_view kCoverSectionName = "cover.xhtml";

bool taken(const std::vector<detail::File>& files, std::string_view name) {
  for (const detail::File& f : files)
    if (f.name == name) return true;
  return false;
}

bool taken(const std::vector<detail::Section>& sections, std::string_view name) {
  for (const detail::Section& s : sections)
    if (s.name == name) return true;
  return false;
}

// A "/" is refused because the name must stay a single component of the path returned to the
// caller. Each caller passes isTaken for its own list, so an image and a style sheet may share a
// name. Names are compared byte for byte: "A.png" and "a.png" differ.
core::Result<void> checkName(std::string_view kind, std::string_view name, bool isTaken) {
  if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return core::fail(core::errorf("invalid %s file name %q", {kind, name}));
  if (isTaken) return core::fail(core::errorf("%s file name %q is already used", {kind, name}));
  return core::ok();
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The image type the bytes announce, or empty.
std::string_view sniffImage(std::string_view b) {
  if (startsWith(b, "\xFF\xD8\xFF")) return "image/jpeg";
  if (startsWith(b, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (startsWith(b, "GIF87a") || startsWith(b, "GIF89a")) return "image/gif";
  // Bytes 4 to 7 of a RIFF file hold its size, which varies, so they are skipped. The length test
  // comes first because substr(8, 4) throws on fewer than 8 bytes.
  if (b.size() >= 12 && startsWith(b, "RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  return "";
}

}  // namespace

Writer::Writer(std::string title) {
  book_.title = std::move(title);
  book_.identifier = "urn:uuid:" + codec::NewRandomUuid().String();
}

core::Result<Writer> Writer::Create(std::string title) { return Writer(std::move(title)); }

void Writer::SetIdentifier(std::string identifier) { book_.identifier = std::move(identifier); }

void Writer::SetLanguage(std::string language) { book_.language = std::move(language); }

void Writer::SetAuthor(std::string author) {
  // Must run before the assignment below, which makes author present; a later call then replaces
  // the name without a second role entry.
  if (!book_.author) book_.meta.push_back(detail::Meta::kAuthorRole);
  book_.author = std::move(author);
}

void Writer::SetDescription(std::string description) { book_.description = std::move(description); }

void Writer::SetPublisher(std::string publisher) { book_.publisher = std::move(publisher); }

void Writer::SetSource(std::string source) { book_.source = std::move(source); }

void Writer::SetDate(std::chrono::sys_days day) { book_.date = day; }

void Writer::SetTableOfContents(std::vector<TocEntry> entries) { book_.toc = std::move(entries); }

void Writer::SetModified(std::chrono::system_clock::time_point time) { book_.modified = time; }

void Writer::SetDirection(text::Direction direction) { book_.direction = direction; }

core::Result<std::string> Writer::AddStyleSheet(std::string text, std::string_view fileName) {
  INKFOLD_TRY_VOID(checkName("style sheet", fileName, taken(book_.styleSheets, fileName)));
  book_.styleSheets.push_back({std::string(fileName), "text/css", std::move(text)});
  return "../css/" + std::string(fileName);
}

core::Result<std::string> Writer::AddImage(std::string bytes, std::string_view fileName, std::string_view mediaType) {
  INKFOLD_TRY_VOID(checkName("image", fileName, taken(book_.images, fileName)));
  // A recognised signature wins over mediaType: PNG bytes passed as "image/jpeg" are stored as
  // image/png.
  std::string type(sniffImage(bytes));
  if (type.empty() && startsWith(mediaType, "image/")) type = mediaType;
  if (type.empty()) return core::fail(core::errorf("image %q is not a picture", {fileName}));
  book_.images.push_back({std::string(fileName), std::move(type), std::move(bytes)});
  return "../images/" + std::string(fileName);
}

core::Result<void> Writer::SetCover(std::string_view imagePath, std::string_view styleSheetPath) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare "a.png" is taken whole,
  // as "../images/a.png" gives "a.png".
  std::string_view image = imagePath.substr(imagePath.rfind('/') + 1);
  if (image.empty() || !taken(book_.images, image))
    return core::fail(core::errorf("cover image %q was not added", {imagePath}));
  if (taken(book_.sections, kCoverSectionName))
    return core::fail(core::errorf("section file name %q is already used", {kCoverSectionName}));
  std::string cssPath(styleSheetPath);
  if (cssPath.empty()) {
    // The last check that can fail, placed before the first push_back so that a failed call
    // changes nothing.
    INKFOLD_TRY_VOID(checkName("style sheet", kCoverCssName, taken(book_.styleSheets, kCoverCssName)));
    book_.styleSheets.push_back({std::string(kCoverCssName), "text/css", std::string(kCoverCss)});
    cssPath = "../css/" + std::string(kCoverCssName);
  }
  book_.coverImage = image;
  book_.meta.push_back(detail::Meta::kCover);
  book_.sections.push_back({.name = std::string(kCoverSectionName),
                            .title = "",
                            .markup = core::format("<img src=\"%s\" alt=\"Cover Image\" />", {imagePath}),
                            .styleSheetPath = std::move(cssPath),
                            .cover = true,
                            .direction = std::nullopt});
  return core::ok();
}

core::Result<std::string> Writer::AddSection(std::string markup, std::string title, std::string_view fileName,
                                             std::string styleSheetPath, std::optional<text::Direction> direction) {
  std::string name(fileName);
  // The length test guards size() - 6, which would wrap for a short name and make compare throw.
  // "ch1.html" becomes "ch1.html.xhtml".
  if (name.size() < 6 || name.compare(name.size() - 6, 6, ".xhtml") != 0) name += ".xhtml";
  // An empty fileName has become ".xhtml" by now, which would pass, so the empty string is checked
  // instead. The completed name is compared, so "ch1" and "ch1.xhtml" collide.
  INKFOLD_TRY_VOID(checkName("section", fileName.empty() ? "" : name, taken(book_.sections, name)));
  book_.sections.push_back({.name = name,
                            .title = std::move(title),
                            .markup = std::move(markup),
                            .styleSheetPath = std::move(styleSheetPath),
                            .cover = false,
                            .direction = direction});
  return name;
}

// The clock is read on each call, so without SetModified two calls can give different modification
// times.
std::vector<PackageFile> Writer::Files() const { return packageFiles(book_, std::chrono::system_clock::now()); }

core::Result<std::size_t> Writer::Write(const core::Sink& sink) const {
  INKFOLD_TRY(std::string bytes, Zip(Files()));
  INKFOLD_TRY_VOID(sink(bytes));
  return bytes.size();
}

}  // namespace inkfold::epub
