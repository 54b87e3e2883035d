// Internal to the epub module: the documents the writer generates and the
// archive that holds them.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "epub/writer.h"

namespace inkfold::epub {

extern const std::string_view kContainerXml;
extern const std::string_view kCoverCss;

// "id" + the version-5 UUID of fileName in the writer's manifest namespace.
std::string manifestId(std::string_view fileName);

// 2025-03-09T14:05:00Z.
std::string formatModified(std::chrono::system_clock::time_point time);

std::string packageDocument(const detail::Book& book, std::string_view modified);
std::string sectionDocument(const detail::Section& section, const detail::Book& book);
// The book's table of contents, or the default one of its sections.
std::vector<TocEntry> tableOfContents(const detail::Book& book);
std::string navDocument(const detail::Book& book);
std::string ncxDocument(const detail::Book& book);

// Every file of the package but mimetype, in byte-wise order of its entry
// name; now is the modification time unless the book has one.
std::vector<PackageFile> packageFiles(const detail::Book& book, std::chrono::system_clock::time_point now);

}  // namespace inkfold::epub
