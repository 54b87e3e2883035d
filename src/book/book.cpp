#include "book/book.h"

#include "book/chapter.h"
#include "codec/uuid.h"
#include "core/format.h"

namespace inkfold::book {
namespace {

// The publisher, source and publication day; the day in the page's own time
// zone, as the byline shows it (the UTC day can be the one before or after).
void describeSource(epub::Writer& writer, const article::Article& article) {
  writer.SetPublisher(article.SiteName);
  writer.SetSource(bookAddress(article.URL));
  if (!article.Published.zero()) {
    auto local = std::chrono::floor<std::chrono::days>(article.Published.local());
    writer.SetDate(std::chrono::sys_days{local.time_since_epoch()});
  }
}

// Steps before the chapter: identity, metadata, style sheet, cover, images.
// Returns the style sheet's path from the chapter.
core::Result<std::string> fillWriter(epub::Writer& writer, std::string identifier, const article::Article& article,
                                     html::Node* content, const std::vector<assets::Image>& images,
                                     std::string_view cover) {
  writer.SetIdentifier(std::move(identifier));
  writer.SetLanguage(article.Language);
  writer.SetDirection(article.Direction);
  if (!article.Author.empty()) writer.SetAuthor(article.Author);
  if (!article.Description.empty()) writer.SetDescription(article.Description);
  describeSource(writer, article);

  auto css = writer.AddStyleSheet(std::string(kStyleSheet), "style.css");
  if (!css) return core::fail(core::errorf("adding stylesheet: %w", {css.error()}));
  if (!cover.empty()) {
    auto path = writer.AddImage(std::string(cover), "cover.jpg", "image/jpeg");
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

core::Result<epub::Writer> Assemble(const article::Article& article, html::Node* content,
                                    const std::vector<assets::Image>& images, std::string_view cover,
                                    const Options& options) {
  INKFOLD_TRY(epub::Writer writer, epub::Writer::Create(article.Title));
  if (options.modified) writer.SetModified(*options.modified);
  INKFOLD_TRY(std::string css,
              fillWriter(writer, bookIdentifier(bookAddress(article.URL)), article, content, images, cover));
  dropCredentials(content);
  std::vector<Heading> headings = anchorHeadings(content);
  pointLostFragments(content, bookAddress(article.URL));
  markWideTables(content);
  if (article.Direction == text::Direction::kRightToLeft) isolateCode(content);
  INKFOLD_TRY(std::string body, chapterBody(article, content));
  INKFOLD_TRY_VOID(writer.AddSection(std::move(body), article.Title, "chapter.xhtml", css));
  writer.SetTableOfContents({toc(article.Title, headings)});
  return writer;
}

core::Result<std::string> Build(const article::Article& article, html::Node* content,
                                const std::vector<assets::Image>& images, std::string_view cover,
                                const Options& options) {
  INKFOLD_TRY(epub::Writer writer, Assemble(article, content, images, cover, options));
  std::string package;
  INKFOLD_TRY_VOID(writer.Write([&package](std::string_view bytes) -> core::Result<void> {
    package.append(bytes);
    return core::ok();
  }));
  return package;
}

}  // namespace inkfold::book
