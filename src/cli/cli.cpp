#include "cli/cli.h"

#include "cli/flags.h"
#include "cli/usage.h"
#include "cli/version.h"
#include "core/format.h"
#include "save/save.h"
#include "text/ascii.h"

namespace inkfold::cli {

namespace {

constexpr int kUsageStatus = 2;

int report(std::ostream& err, const std::string& message) {
  err << "error: " << message << "\n\n" << kUsage;
  return kUsageStatus;
}

// The scheme that text starts with, lower-cased; "" when anything stands
// before it (blanks, tabs) or text has none.
std::string schemeAtStart(std::string_view text) {
  std::string scheme = url::SchemeOf(text);
  if (!text::startsWithNoCase(text, scheme + ":")) scheme.clear();
  return scheme;
}

// The authority of a reference "scheme:rest": what follows "//" up to the path, query or fragment.
std::string_view authorityOf(std::string_view rest) {
  if (rest.substr(0, 2) != "//") return {};
  rest.remove_prefix(2);
  return rest.substr(0, rest.find_first_of("/?#"));
}

int conversionFailure(const core::Error& e, const url::URL& address, std::ostream& err) {
  if (core::is(e, core::Canceled)) {
    err << "error: interrupted\n";
    return kInterruptedStatus;
  }
  if (core::is(e, save::ErrExists)) return saveFailure(e, err);
  if (core::is(e, pipeline::ErrLocal)) {
    err << "error: "
        << core::format("-URL %s is on this computer or a private network; add -LOCAL to convert it",
                        {address.Hostname()})
        << "\n";
    return 2;
  }
  err << "error: " << e.message() << "\n";
  if (core::is(e, pipeline::ErrFetch)) return 1;
  if (core::is(e, pipeline::ErrNoContent)) return 3;
  return 4;
}

}  // namespace

core::Result<url::URL> parseURL(std::string_view text) {
  std::string scheme = schemeAtStart(text);
  if (text.empty() || text[0] == ':') return core::fail(core::newError("not a valid URL"));
  if (scheme != "http" && scheme != "https") {
    return core::fail(core::newError("must start with http:// or https://"));
  }
  if (authorityOf(text.substr(scheme.size() + 1)).empty()) return core::fail(core::newError("missing host name"));
  auto parsed = url::Parse(text);
  if (!parsed) return core::fail(core::newError("not a valid URL"));
  return parsed;
}

int saveFailure(const core::Error& e, std::ostream& err) {
  if (core::is(e, save::ErrExists)) {
    err << "error: " << core::format("%v (use -FORCE to overwrite)", {e}) << "\n";
    return 5;
  }
  err << "error: " << core::format("saving: %v", {e}) << "\n";
  return 4;
}

int run(const core::Context& ctx, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Conversion& convert, save::FileSystem& files) {
  auto parsed = parseFlags(args);
  if (!parsed) {
    err << parsed.error().message() << "\n" << kUsage;
    return kUsageStatus;
  }
  const Flags& flags = *parsed;
  if (flags.help) {
    err << kUsage;
    return 0;
  }
  if (flags.version) {
    out << "inkfold " << versionString() << "\n";
    return 0;
  }
  if (!flags.rest.empty()) return report(err, core::format("unexpected argument %q", {flags.rest.front()}));
  if (flags.url.empty()) return report(err, "-URL is required");
  if (flags.save.empty()) return report(err, "-SAVE is required");
  auto address = parseURL(flags.url);
  if (!address) return report(err, core::format("-URL %q: %v", {flags.url, address.error()}));
  auto target = save::Resolve(flags.save, flags.kepub ? save::Format::kKepub : save::Format::kEpub);
  if (!target) return report(err, core::format("-SAVE: %v", {target.error()}));
  if (!target->Note.empty()) err << "note: " << target->Note << "\n";

  if (target->Known() && !flags.force) {
    if (auto free = save::CheckExists(target->Path("")); !free) return saveFailure(free.error(), err);
  }
  pipeline::WarnFn warn = [&err](const std::string& message) { err << "warning: " << message << "\n" << std::flush; };
  pipeline::ExistsFn exists;
  if (!target->Known() && !flags.force) {
    exists = [t = *target](const std::string& title) { return save::CheckExists(t.Path(title)); };
  }
  auto book = convert(ctx, *address, exists, warn, flags.kepub ? save::Format::kKepub : save::Format::kEpub,
                      flags.local ? fetch::Hosts::kAllowLocal : fetch::Hosts::kPublicOnly);
  if (!book) return conversionFailure(book.error(), *address, err);

  // Saving does not look at the context: a stop signal after the conversion does not stop it.
  std::string path = target->Path(book->Title);
  if (!flags.force) {
    if (auto free = save::CheckExists(path); !free) return saveFailure(free.error(), err);
  }
  if (auto written = save::Write(path, book->Content, flags.force ? save::Existing::kReplace : save::Existing::kKeep, files); !written) {
    return saveFailure(written.error(), err);
  }
  out << path << "\n";
  return 0;
}

}  // namespace inkfold::cli
