// The page's own metadata: meta tags, the title element and JSON-LD article
// objects reduced to one record, read in a single walk before extraction.
// Nothing here fails: bad or missing values only leave fields empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "article/timestamp.h"
#include "html/node.h"
#include "url/url.h"

namespace inkfold::extract {

using Timestamp = article::Timestamp;

struct PageMeta {
  std::string title;        // trimmed, or empty
  std::string author;       // several structured-data authors joined by ", "
  std::string siteName;
  std::string description;
  std::string image;        // absolute http or https address, or empty
  Timestamp published;      // zero when none was found or none parsed
};

// The metadata of the page below document; pageURL resolves the image
// address. Never fails; reads the tree only.
PageMeta readPageMeta(const html::Node* document, const url::URL& pageURL);

// The article objects of one JSON-LD block, in the order they are found
// (the top value, array elements and "@graph" members); empty when the text
// is not one valid JSON document or nests deeper than any page needs.
std::vector<nlohmann::json> articleObjects(std::string_view text);

// True when obj's "@type" is, or is an array holding, one of the article
// types (compared exactly).
bool isArticle(const nlohmann::json& obj);

// The name(s) in a value: a string trimmed, an object's "name" string, the
// non-empty names of an array's elements joined by ", "; else "".
std::string names(const nlohmann::json& value);

// An image address in a value: a string trimmed, an object's "url" or else
// "contentUrl", the first non-empty one of an array's elements; else "".
std::string imageURL(const nlohmann::json& value);

// The time in text (trimmed), in the first form that matches all of it:
// RFC 3339 with a zone (offset with or without the colon), date and time to
// the second or the minute without a zone (UTC), or a date alone (midnight
// UTC). Fractional seconds are allowed after the seconds. Zero when nothing
// matches or the date does not exist in the calendar.
Timestamp parseDate(std::string_view text);

// The first text that is not empty after trimming, trimmed; "" when none is.
std::string first(std::initializer_list<std::string_view> texts);

// The string when value is a JSON string, else "".
std::string str(const nlohmann::json& value);

}  // namespace inkfold::extract
