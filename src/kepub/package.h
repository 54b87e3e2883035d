// Internal to the kepub module: finding the package document and the content
// documents of an EPUB, and the rewrite of the package document.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace inkfold::kepub {

inline constexpr std::string_view kContainerPath = "META-INF/container.xml";

// The full path of the package document named by the OCF container text.
// Errors: "parse OCF container: %w" (not XML), "parse OCF container: invalid
// OCF version %q", "parse OCF container: no valid package documents found".
core::Result<std::string> packagePath(std::string_view containerXml);

// The archive names of the content documents the package document opf (at
// opfPath) lists in its manifest, hrefs resolved against opfPath's folder.
// Fails with "parse OPF package: %w" when opf is not XML.
core::Result<std::vector<std::string>> contentDocuments(std::string_view opf, std::string_view opfPath);

// The index among entry names of the entry that name refers to: the first
// named exactly so, else (also after percent-decoding name) the first equal
// without regard to ASCII case.
std::optional<std::size_t> matchEntry(const std::vector<std::string>& names, std::string_view name);

// The KEPUB form of the package document: the cover image's item marked, the
// whole document re-indented by four spaces with empty elements self-closed.
// Fails with "parse: %w" when opf is not XML.
core::Result<std::string> transformPackage(std::string_view opf);

}  // namespace inkfold::kepub
