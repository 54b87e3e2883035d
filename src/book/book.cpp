#include "book/book.h"

#include <algorithm>

#include "book/chapter.h"
#include "codec/uuid.h"
#include "core/format.h"

namespace inkfold::book {

const core::Error ErrImageClash = core::newError("another picture has the same file name");

namespace {

// Books of several articles are named in a namespace of their own.
const codec::Uuid& collectionNamespace() {
  static const codec::Uuid ns = *codec::ParseUuid("0e414491-f20b-40f6-838c-604e0199d110");
  return ns;
}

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

// A writer with the book's title, modification time, language and direction.
core::Result<epub::Writer> createWriter(std::string_view title, const article::Article& first, const Options& options) {
  INKFOLD_TRY(epub::Writer writer, epub::Writer::Create(std::string(options.title.empty() ? title : options.title)));
  if (options.modified) writer.SetModified(*options.modified);
  writer.SetLanguage(first.Language);
  writer.SetDirection(first.Direction);
  return writer;
}

// The style sheet and the cover; returns the style sheet's path from a chapter.
core::Result<std::string> addStyleAndCover(epub::Writer& writer, std::string_view cover) {
  auto css = writer.AddStyleSheet(std::string(kStyleSheet), "style.css");
  if (!css) return core::fail(core::errorf("adding stylesheet: %w", {css.error()}));
  if (!cover.empty()) {
    auto path = writer.AddImage(std::string(cover), "cover.jpg", "image/jpeg");
    if (!path) return core::fail(core::errorf("adding cover: %w", {path.error()}));
    if (auto set = writer.SetCover(*path, ""); !set)
      return core::fail(core::errorf("adding cover: %w", {set.error()}));
  }
  return *css;
}

// One article's chapter: its pictures, the changes to its content, and its
// document under the name document, in the article's own direction. Returns
// the chapter's entry of the table of contents.
core::Result<epub::TocEntry> addChapter(epub::Writer& writer, const Chapter& chapter, std::string_view document,
                                        const std::string& css, StoredImages& stored) {
  const article::Article& article = *chapter.article;
  html::Node* content = chapter.content;
  INKFOLD_TRY_VOID(addImages(writer, content, *chapter.images, stored));
  dropCredentials(content);
  std::vector<Heading> headings = anchorHeadings(content);
  pointLostFragments(content, bookAddress(article.URL));
  markWideTables(content);
  if (article.Direction == text::Direction::kRightToLeft) isolateCode(content);
  INKFOLD_TRY(std::string body, chapterBody(article, content));
  INKFOLD_TRY_VOID(writer.AddSection(std::move(body), article.Title, document, css, article.Direction));
  return toc(article.Title, document, headings);
}

// The distinct non-empty authors of the chapters, in order, joined by ", "
// when there are one to three of them; else "".
std::string collectionAuthor(const std::vector<Chapter>& chapters) {
  constexpr std::size_t kMaxAuthors = 3;
  std::vector<std::string_view> authors;
  for (const Chapter& c : chapters) {
    const std::string& author = c.article->Author;
    if (author.empty() || std::find(authors.begin(), authors.end(), author) != authors.end()) continue;
    if (authors.size() == kMaxAuthors) return "";
    authors.push_back(author);
  }
  std::string out;
  for (std::string_view a : authors) out += (out.empty() ? "" : ", ") + std::string(a);
  return out;
}

// Fails unless there is a chapter and every chapter names its three parts.
core::Result<void> checkChapters(const std::vector<Chapter>& chapters) {
  if (chapters.empty()) return core::fail(core::newError("a book needs at least one article"));
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    const Chapter& c = chapters[i];
    if (c.article == nullptr || c.content == nullptr || c.images == nullptr)
      return core::fail(core::errorf("chapter %d: no article, content or pictures", {i + 1}));
  }
  return core::ok();
}

core::Result<std::string> writeBytes(const epub::Writer& writer) {
  std::string package;
  INKFOLD_TRY_VOID(writer.Write([&package](std::string_view bytes) -> core::Result<void> {
    package.append(bytes);
    return core::ok();
  }));
  return package;
}

}  // namespace

std::string bookIdentifier(std::string_view address) {
  return "urn:uuid:" + codec::NewSha1Uuid(codec::kNamespaceUrl, address).String();
}

std::string collectionIdentifier(const std::vector<std::string>& addresses) {
  std::string joined;
  for (const std::string& a : addresses) joined += (joined.empty() ? "" : "\n") + a;
  return "urn:uuid:" + codec::NewSha1Uuid(collectionNamespace(), joined).String();
}

core::Result<epub::Writer> Assemble(const article::Article& article, html::Node* content,
                                    const std::vector<assets::Image>& images, std::string_view cover,
                                    const Options& options) {
  INKFOLD_TRY(epub::Writer writer, createWriter(article.Title, article, options));
  writer.SetIdentifier(bookIdentifier(bookAddress(article.URL)));
  if (!article.Author.empty()) writer.SetAuthor(article.Author);
  if (!article.Description.empty()) writer.SetDescription(article.Description);
  describeSource(writer, article);
  INKFOLD_TRY(std::string css, addStyleAndCover(writer, cover));
  StoredImages stored;
  INKFOLD_TRY(epub::TocEntry entry, addChapter(writer, {&article, content, &images}, "chapter.xhtml", css, stored));
  writer.SetTableOfContents({std::move(entry)});
  return writer;
}

core::Result<std::string> Build(const article::Article& article, html::Node* content,
                                const std::vector<assets::Image>& images, std::string_view cover,
                                const Options& options) {
  INKFOLD_TRY(epub::Writer writer, Assemble(article, content, images, cover, options));
  return writeBytes(writer);
}

core::Result<epub::Writer> AssembleCollection(const std::vector<Chapter>& chapters, const Collection& collection,
                                              std::string_view cover, const Options& options) {
  INKFOLD_TRY_VOID(checkChapters(chapters));
  INKFOLD_TRY(epub::Writer writer, createWriter(collection.title, *chapters.front().article, options));
  std::vector<std::string> addresses;
  for (const Chapter& c : chapters) addresses.push_back(bookAddress(c.article->URL));
  writer.SetIdentifier(collectionIdentifier(addresses));
  if (std::string author = collectionAuthor(chapters); !author.empty()) writer.SetAuthor(std::move(author));
  writer.SetDate(collection.day);
  INKFOLD_TRY(std::string css, addStyleAndCover(writer, cover));
  StoredImages stored;
  std::vector<epub::TocEntry> entries;
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    const std::string document = core::format("chapter-%d.xhtml", {i + 1});
    auto entry = addChapter(writer, chapters[i], document, css, stored);
    if (!entry) return core::fail(core::errorf("chapter %d: %w", {i + 1, entry.error()}));
    entries.push_back(std::move(*entry));
  }
  writer.SetTableOfContents(std::move(entries));
  return writer;
}

core::Result<std::string> BuildCollection(const std::vector<Chapter>& chapters, const Collection& collection,
                                          std::string_view cover, const Options& options) {
  INKFOLD_TRY(epub::Writer writer, AssembleCollection(chapters, collection, cover, options));
  return writeBytes(writer);
}

}  // namespace inkfold::book
