// One converted picture of the book, as image gathering hands it over.
#pragma once

#include <string>

namespace inkfold::build {

struct Image {
  std::string Filename;   // 12 hexadecimal digits of the data's SHA-1 + ".jpg" or ".png"
  std::string MediaType;  // "image/jpeg" or "image/png"
  std::string Data;       // the file's bytes
};

}  // namespace inkfold::build
