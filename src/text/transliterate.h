// Text in other scripts spelled with ASCII letters, by ICU's transliterator:
// for names that must stay ASCII (file names). The transliterator is made once
// per process, on first use, and shared.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace inkfold::text {

// utf8 spelled by ICU's "Any-Latin; Latin-ASCII" rules ("Москва" → "Moskva",
// "Αθήνα" → "Athena"); characters no rule covers stay as they are, and each
// invalid byte reads as U+FFFD. nullopt when ICU cannot make the
// transliterator (its data is missing). Safe to call from several threads.
std::optional<std::string> toLatinAscii(std::string_view utf8);

}  // namespace inkfold::text
