// The limits of the target reader. There is one built-in profile; nothing on
// the command line changes it.
#pragma once

namespace inkfold::device {

struct Profile {
  int MaxImageWidth;   // box every article picture is made to fit, pixels
  int MaxImageHeight;
  int CoverWidth;      // size of the drawn cover, pixels
  int CoverHeight;
  int GrayLevels;      // grey levels of the picture conversion
  int JPEGQuality;     // 1..100, for converted article pictures
};

inline constexpr Profile DefaultProfile{1404, 1872, 1404, 1872, 16, 80};

}  // namespace inkfold::device
