// Internal to the clean module: video embed frames of the two video sites
// we know, turned into a paragraph that links to the video's own page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "html/node.h"
#include "url/url.h"

namespace inkfold::clean {

// The watch address of a YouTube or Vimeo embed address (resolved against
// page), or nullopt when the address is not such an embed or does not parse.
// The host is compared as written: capitals or a port make it no embed.
std::optional<std::string> videoLink(std::string_view embed, const url::URL& page);

// Marks the paragraph that stands for a video frame, so that the extractor
// keeps it although it is a lone link (article/weights.h reads the same
// name); the sanitizer drops the attribute with all others it does not know.
inline constexpr std::string_view kVideoAttr = "data-inkfold-video";

// A new p element in doc, marked with kVideoAttr: the text "▶ Video: " and a
// link to watch whose text is label.
html::Node* videoParagraph(html::Document& doc, std::string_view watch, std::string_view label);

}  // namespace inkfold::clean
