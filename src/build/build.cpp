/*
 * Builds the whole book of one article in memory. Build fills an epub::Writer with metadata, style
 * sheet, cover and images, edits the content tree, renders it as the one chapter, and passes the
 * written package to finish for the last changes. The caller's tree is modified on the way. The
 * first step that fails ends the build with its error.
 */
#include "build/build.h"

#include "build/chapter.h"
#include "build/finish.h"
#include "codec/base64.h"
#include "codec/uuid.h"
#include "core/format.h"
#include "epub/writer.h"

namespace inkfold::build {
namespace {

std::string dataUrl(std::string_view mediaType, std::string_view bytes) {
  return "data:" + std::string(mediaType) + ";base64," + codec::EncodeBase64(bytes);
}

// What finishing writes about the article; the publication day in the page's
// own time zone, as the byline shows it (the UTC day can be the one before or after).
BookInfo bookInfo(const extract::Article& article) {
  BookInfo info{article.Title, article.Language, article.SiteName, bookAddress(article.URL), std::nullopt};
  if (!article.Published.zero()) {
    // The local day is relabelled as a system day without converting the zone: 23:30 on the 5th,
    // five hours behind UTC, stays the 5th.
    auto local = std::chrono::floor<std::chrono::days>(article.Published.local());
    info.publishedDay = std::chrono::sys_days{local.time_since_epoch()};
  }
  info.direction = article.Direction;
  return info;
}

// Steps before the chapter: identity, metadata, style sheet, cover, images.
// Returns the style sheet's path from the chapter.
core::Result<std::string> fillWriter(epub::Writer& writer, std::string identifier, const extract::Article& article,
                                     html::Node* content, const std::vector<assets::Image>& images,
                                     std::string_view cover) {
  writer.SetIdentifier(std::move(identifier));
  writer.SetLanguage(article.Language);
  writer.SetDirection(article.Direction);
  if (!article.Author.empty()) writer.SetAuthor(article.Author);
  if (!article.Description.empty()) writer.SetDescription(article.Description);

  auto css = writer.AddStyleSheet(dataUrl("text/css", kStyleSheet), "style.css");
  if (!css) return core::fail(core::errorf("adding stylesheet: %w", {css.error()}));
  // An empty cover means a book without one. Other bytes are declared as JPEG whatever they hold,
  // so the caller must supply that format.
  if (!cover.empty()) {
    auto path = writer.AddImage(dataUrl("image/jpeg", cover), "cover.jpg");
    if (!path) return core::fail(core::errorf("adding cover: %w", {path.error()}));
    if (auto set = writer.SetCover(*path, ""); !set)
      return core::fail(core::errorf("adding cover: %w", {set.error()}));
  }
  INKFOLD_TRY_VOID(addImages(writer, content, images));
  return *css;
}

}  // namespace

std::string bookIdentifier(std::string_view address) {
  return "urn:uuid:" + codec::NewSha1Uuid(codec::kNamespaceUrl, address).String();
}

core::Result<std::string> Build(const extract::Article& article, html::Node* content,
                                const std::vector<assets::Image>& images, std::string_view cover,
                                const Options& options) {
  INKFOLD_TRY(epub::Writer writer, epub::Writer::Create(article.Title));
  if (options.modified) writer.SetModified(*options.modified);
  // Taken from the address without credentials, so that the same page read under two logins gets
  // the same identifier.
  const std::string identifier = bookIdentifier(bookAddress(article.URL));
  INKFOLD_TRY(std::string css, fillWriter(writer, identifier, article, content, images, cover));
  dropCredentials(content);
  std::vector<Heading> headings = anchorHeadings(content);
  // Comes after fillWriter, whose addImages call may have removed pictures that links point to,
  // and before chapterBody, which renders the links.
  pointLostFragments(content, bookAddress(article.URL));
  markWideTables(content);
  if (article.Direction == text::Direction::RightToLeft) isolateCode(content);
  INKFOLD_TRY(std::string body, chapterBody(article, content));
  INKFOLD_TRY_VOID(writer.AddSection(std::move(body), article.Title, "chapter.xhtml", css));

  std::string package;
  // The writer may deliver the package in several pieces; they are gathered because finish needs
  // the complete zip.
  INKFOLD_TRY_VOID(writer.Write([&package](std::string_view bytes) -> core::Result<void> {
    package.append(bytes);
    return core::ok();
  }));
  return finish(package, identifier, bookInfo(article), headings);
}

}  // namespace inkfold::build
