// The EPUB writer: collects a title, metadata, style sheets, images, XHTML
// sections and a table of contents, then writes one EPUB 3 package (OCF ZIP
// container) with a fixed layout, or hands its files over unzipped for a caller
// that changes them first. It does not parse or check the section markup it is
// given; making that well-formed XHTML is the caller's job.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/result.h"
#include "text/unicode.h"

namespace inkfold::epub {

// One entry of the table of contents; href is relative to the package
// document ("xhtml/chapter.xhtml#sec-1").
struct TocEntry {
  std::string text;
  std::string href;
  std::vector<TocEntry> children;
};

// One file of the package other than mimetype: its entry name and bytes.
struct PackageFile {
  std::string name;
  std::string bytes;
};

// The OCF archive of files: mimetype first and stored, then files in the
// order given, without times or extra fields. Pictures (entries under
// "EPUB/images/") are stored, as their formats are compressed already;
// everything else is deflated. Fails with the archive's errors.
core::Result<std::string> Zip(const std::vector<PackageFile>& files);

namespace detail {

// One stored file (style sheet or image).
struct File {
  std::string name;
  std::string mediaType;
  std::string bytes;
};

struct Section {
  std::string name;
  std::string title;  // the cover page's is empty: it shows the book title
  std::string markup;
  std::string styleSheetPath;
  bool cover = false;
  std::optional<text::Direction> direction;  // the section's own; the book's when absent
};

enum class Meta { kAuthorRole, kCover };

// Everything the writer keeps until it writes the package.
struct Book {
  std::string title;
  std::string identifier;
  std::string language = "en";
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::string publisher;
  std::string source;
  std::optional<std::chrono::sys_days> date;
  std::optional<std::vector<TocEntry>> toc;
  std::optional<std::chrono::system_clock::time_point> modified;
  text::Direction direction = text::Direction::kLeftToRight;
  std::vector<File> styleSheets;  // in the order added
  std::vector<File> images;       // in the order added
  std::vector<Section> sections;  // in the order added
  std::string coverImage;         // the cover image's file name; empty without a cover
  std::vector<Meta> meta;         // in the order added; dcterms:modified always follows
};

}  // namespace detail

class Writer {
 public:
  // A writer for a book with this title, language "en" and the identifier
  // "urn:uuid:" + a random version-4 UUID. Never fails today; the Result
  // leaves room for a writer that needs resources.
  static core::Result<Writer> Create(std::string title);

  // The package's unique identifier (dc:identifier), used as given.
  void SetIdentifier(std::string identifier);
  // dc:language, written even when empty; also the navigation document's
  // lang and xml:lang and the NCX's xml:lang.
  void SetLanguage(std::string language);
  // dc:creator with the role "aut". The first call adds the role's meta entry.
  void SetAuthor(std::string author);
  // dc:description; an empty description writes none.
  void SetDescription(std::string description);
  // dc:publisher; an empty name writes none.
  void SetPublisher(std::string publisher);
  // dc:source, the address the book was made from; an empty one writes none.
  void SetSource(std::string source);
  // dc:date, the day of publication, written 2024-03-05.
  void SetDate(std::chrono::sys_days day);
  // The dcterms:modified time; without it Write and Files use the current time.
  void SetModified(std::chrono::system_clock::time_point time);
  // The direction of the book's text, left to right unless set. Right to left
  // gives the spine page-progression-direction="rtl", the html and body
  // elements of every section without a direction of its own dir="rtl"
  // (bodies are dir="auto" otherwise) and the navigation document's html
  // element dir="rtl".
  void SetDirection(text::Direction direction);

  // The table of contents of the navigation document and the NCX, in this
  // order and nesting. Without it each section but the cover has one entry
  // (the cover alone when it is the only section), labelled with its title,
  // else the book title, else its file name.
  void SetTableOfContents(std::vector<TocEntry> entries);

  // Adds the style sheet text and returns its path from a section ("../css/"
  // + fileName). Fails when the name is empty, holds "/" or is taken by
  // another style sheet; nothing is added then.
  core::Result<std::string> AddStyleSheet(std::string text, std::string_view fileName);

  // Adds the picture bytes and returns their path from a section
  // ("../images/" + fileName). The media type comes from the bytes (JPEG,
  // PNG, GIF or WebP signature), else is mediaType when that names an image
  // type. Fails like AddStyleSheet, and for bytes of no image type.
  core::Result<std::string> AddImage(std::string bytes, std::string_view fileName, std::string_view mediaType = "");

  // Makes the image at imagePath (a path AddImage returned) the cover: a
  // "cover" meta entry, the cover-image property on its manifest item, and a
  // section "cover.xhtml" showing it. An empty styleSheetPath adds the
  // built-in cover style sheet "cover.css" and links it. Fails, adding
  // nothing, when the image is unknown or a needed name is taken.
  core::Result<void> SetCover(std::string_view imagePath, std::string_view styleSheetPath);

  // Appends a section whose body is markup, stored unchanged. ".xhtml" is
  // appended to a file name without it; returns the name used. direction,
  // when given, is the section's own (a chapter that reads the other way than
  // the book): its html and body elements follow it instead of the book's, a
  // left-to-right section of a right-to-left book getting html dir="ltr".
  // Fails when the name is empty, holds "/" or is taken; nothing is added then.
  core::Result<std::string> AddSection(std::string markup, std::string title, std::string_view fileName,
                                       std::string styleSheetPath,
                                       std::optional<text::Direction> direction = std::nullopt);

  // The package's files other than mimetype, in byte-wise order of their
  // entry names (the order Write stores them in), with the documents
  // generated; the modification time is the current one unless set.
  std::vector<PackageFile> Files() const;

  // Writes Zip(Files()) into sink in one call and returns its size. Fails
  // when the archive cannot be built (sink untouched) or when sink fails.
  // Does not change the writer; looks at no cancellation token.
  core::Result<std::size_t> Write(const core::Sink& sink) const;

 private:
  explicit Writer(std::string title);
  detail::Book book_;
};

}  // namespace inkfold::epub
