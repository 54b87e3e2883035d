/*
 * Keeps header fields in one flat vector and maps HTTP status codes to their reason phrases.
 * Lookups scan that vector from the front and compare names without ASCII case, so the order of
 * insertion decides which of several equal names wins. Values are returned as copies, which stay
 * valid when the fields change later. The phrase lookup shares no state with the fields.
 */
#include <algorithm>
#include <map>

#include "net/client.h"
#include "text/ascii.h"

namespace inkfold::net {

void Headers::Add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

// The new field goes to the end, not to the old one's place: with A:1, B:2, a:3, setting A to 4
// leaves B:2, A:4.
void Headers::Set(std::string name, std::string value) {
  // Must run before the Add below, which moves name away and whose new field would match too.
  std::erase_if(fields_, [&](const auto& f) { return text::equalNoCase(f.first, name); });
  Add(std::move(name), std::move(value));
}

// A field present with an empty value also gives "", so only Has tells the two cases apart.
std::string Headers::Get(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (text::equalNoCase(key, name)) return value;
  }
  return "";
}

// Keeps field order and leaves each value whole, without splitting at commas; empty when nothing
// matches.
std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [key, value] : fields_) {
    if (text::equalNoCase(key, name)) out.push_back(value);
  }
  return out;
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const auto& f) { return text::equalNoCase(f.first, name); });
}

std::string StatusText(int code) {
  // Built once, on the first call; C++ makes that initialisation thread-safe, and the map is only
  // read afterwards.
  static const std::map<int, const char*> kText = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {414, "Request URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // A code missing from the table, such as 306 or 599, ends up as "".
  auto it = kText.find(code);
  return it == kText.end() ? "" : it->second;
}

}  // namespace inkfold::net
