// Module-internal: installed faces for the characters the built-in fonts
// lack, found through fontconfig. The font files are read at run time, once
// each; without fontconfig or any font that has a character, nothing is found.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

#include "cover/font.h"

namespace inkfold::cover {

class FallbackFonts {
 public:
  FallbackFonts();
  ~FallbackFonts();
  FallbackFonts(const FallbackFonts&) = delete;
  FallbackFonts& operator=(const FallbackFonts&) = delete;

  // The first installed sans-serif face, in fontconfig's order for text in
  // lang (a BCP 47 tag; empty: any) at weight, that has a glyph for each of
  // chars; nullptr when none has them all. The font lives as long as this
  // object. Safe to call from several threads.
  const Font* find(Weight weight, std::string_view lang, std::u32string_view chars) const;

  // The process's instance, over the installed fonts. fontconfig is started
  // on its first search.
  static const FallbackFonts& installed();

 private:
  struct Candidates;
  const Candidates& candidates(Weight weight, std::string_view lang) const;  // mu_ held
  const Font* load(const std::string& file, unsigned index) const;          // mu_ held

  mutable std::mutex mu_;  // fontconfig's state and the caches below
  struct Config;
  mutable std::unique_ptr<Config> config_;
  mutable std::map<std::tuple<Weight, std::string>, std::unique_ptr<Candidates>> candidates_;
  mutable std::map<std::tuple<std::string, unsigned>, std::unique_ptr<Font>> fonts_;  // nullptr: unreadable
};

}  // namespace inkfold::cover
