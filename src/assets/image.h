// One converted picture file of the book, as image gathering hands it to book
// assembly. A plain value; the list of them is read-only once made.
#pragma once

#include <string>

namespace inkfold::assets {

struct Image {
  // The name inside the book, without a folder: the first 12 lower-case hex
  // digits of the SHA-1 of Data and ".jpg" or ".png" (16 characters).
  std::string Filename;
  std::string MediaType;  // "image/jpeg" or "image/png"
  std::string Data;       // the encoded picture
};

}  // namespace inkfold::assets
