/*
 * Turns the argument list into a Flags value in one left-to-right pass. Each option is split from
 * its "=" value, then tried as a text option, a switch and a help request, in that order. The
 * lookup helpers return pointers into the Flags being built, and the first error ends the scan
 * without a partial result.
 */
#include "cli/flags.h"

#include <optional>
#include <string_view>

#include "core/format.h"

namespace inkfold::cli {

namespace {

std::optional<bool> parseBool(std::string_view v) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (v == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (v == f) return false;
  }
  return std::nullopt;
}

// Creates the slot as well as finding it: -URL grows the vector and an optional is reset to an
// empty string, so call it only once a value is in hand.
std::string* textOption(Flags& f, std::string_view name) {
  if (name == "URL") return &f.urls.emplace_back();
  if (name == "SAVE") return &f.save;
  if (name == "LIST") return &f.list.emplace();
  if (name == "TITLE") return &f.title.emplace();
  if (name == "MAX") return &f.max.emplace();
  if (name == "COOKIES") return &f.cookies.emplace();
  return nullptr;
}

// Tests a name without creating a slot. Keep the names in step with textOption, whose result
// parseFlags dereferences.
bool isTextOption(std::string_view name) {
  for (std::string_view known : {"URL", "SAVE", "LIST", "TITLE", "MAX", "COOKIES"}) {
    if (name == known) return true;
  }
  return false;
}

bool* switchOption(Flags& f, std::string_view name) {
  if (name == "FORCE") return &f.force;
  if (name == "KEPUB") return &f.kepub;
  if (name == "LOCAL") return &f.local;
  if (name == "VERSION") return &f.version;
  return nullptr;
}

}  // namespace

core::Result<Flags> parseFlags(const std::vector<std::string>& args) {
  Flags flags;
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {  // "--" ends the options and is dropped
        ++i;
        break;
      }
      dashes = 2;
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return core::fail(core::errorf("bad flag syntax: %s", {arg}));
    }
    ++i;
    std::optional<std::string_view> value;
    // Only the first "=" splits: "-URL=a=b" gives "a=b", and "-TITLE=" gives an empty value that
    // still counts as given.
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (isTextOption(name)) {
      if (!value) {
        if (i == args.size()) return core::fail(core::errorf("flag needs an argument: -%s", {name}));
        value = args[i++];
      }
      *textOption(flags, name) = std::string(*value);
    } else if (bool* sw = switchOption(flags, name)) {
      // A switch never takes the next argument: "-FORCE false" sets force and leaves "false" to
      // end the options.
      std::optional<bool> b = value ? parseBool(*value) : std::optional<bool>(true);
      if (!b) return core::fail(core::errorf("invalid boolean value %q for -%s: %v", {*value, name, "parse error"}));
      *sw = *b;
    } else if (name == "h" || name == "help") {
      flags.help = true;
      return flags;
    } else {
      return core::fail(core::errorf("flag provided but not defined: -%s", {name}));
    }
  }
  flags.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return flags;
}

}  // namespace inkfold::cli
