#include "cli/cli.h"

#include <charconv>

#include "cli/flags.h"
#include "cli/input.h"
#include "cli/status.h"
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

int savingFailure(const core::Error& e, StatusLine& err) {
  if (core::is(e, save::ErrExists)) {
    err.Line("error: " + core::format("%v (use -FORCE to overwrite)", {e}));
    return 5;
  }
  err.Line("error: " + core::format("saving: %v", {e}));
  return 4;
}

int conversionFailure(const core::Error& e, StatusLine& err) {
  if (core::is(e, core::Canceled)) {
    err.Line("error: interrupted");
    return kInterruptedStatus;
  }
  if (core::is(e, save::ErrExists)) return savingFailure(e, err);
  if (const auto* local = core::as<pipeline::LocalError>(e)) {
    err.Line("error: " + core::format("-URL %s is on this computer or a private network; add -LOCAL to convert it",
                                      {local->Host()}));
    return 2;
  }
  err.Line("error: " + e.message());
  if (core::is(e, pipeline::ErrFetch)) return 1;
  if (core::is(e, pipeline::ErrNoContent) || core::is(e, pipeline::ErrFeed)) return 3;
  return 4;
}

// The text of -LIST: its file's, or standard input's for "-".
core::Result<std::string> listText(const std::string& name, const Console& console) {
  if (name != "-") return readFile(name);
  if (console.in == nullptr) return std::string();
  return readAll(*console.in);
}

// Every -URL, then the addresses of -LIST, in order; or the usage error's message.
core::Result<std::vector<url::URL>> addressesOf(const Flags& flags, const Console& console) {
  std::vector<url::URL> out;
  for (const std::string& text : flags.urls) {
    if (text.empty()) continue;
    auto address = parseURL(text);
    if (!address) return core::fail(core::errorf("-URL %q: %v", {text, address.error()}));
    out.push_back(std::move(*address));
  }
  if (!flags.list) return out;
  const std::string& name = *flags.list;
  auto text = listText(name, console);
  if (!text) return core::fail(core::errorf("-LIST %q: %v", {name, text.error()}));
  std::vector<ListLine> lines = listLines(*text);
  if (lines.empty() && out.empty()) return core::fail(core::errorf("-LIST %q holds no address", {name}));
  for (const ListLine& line : lines) {
    auto address = parseURL(line.text);
    if (!address) {
      return core::fail(core::errorf("-LIST %q line %d: %q: %v", {name, line.number, line.text, address.error()}));
    }
    out.push_back(std::move(*address));
  }
  return out;
}

// -MAX as a number from 1 to the largest allowed; the default without it.
std::optional<std::size_t> maxEntries(const Flags& flags) {
  if (!flags.max) return pipeline::kDefaultMax;
  const std::string& text = *flags.max;
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < 1 || n > pipeline::kMaxMax) {
    return std::nullopt;
  }
  return n;
}

// The cookies of -COOKIES, null without it; or the usage error's message.
core::Result<std::shared_ptr<const net::CookieJar>> cookiesOf(const Flags& flags) {
  if (!flags.cookies) return std::shared_ptr<const net::CookieJar>();
  const std::string& name = *flags.cookies;
  auto text = readFile(name);
  if (!text) return core::fail(core::errorf("-COOKIES %q: %v", {name, text.error()}));
  auto jar = net::CookieJar::Parse(*text);
  if (!jar) return core::fail(core::errorf("-COOKIES %q: %v", {name, jar.error()}));
  return std::shared_ptr<const net::CookieJar>(std::make_shared<net::CookieJar>(std::move(*jar)));
}

// The job the flags ask for, apart from where the book goes; or the usage error's message.
core::Result<pipeline::Job> jobOf(const Flags& flags, const Console& console) {
  pipeline::Job job;
  INKFOLD_TRY(job.addresses, addressesOf(flags, console));
  std::optional<std::size_t> max = maxEntries(flags);
  if (!max) return core::fail(core::newError("-MAX must be a whole number from 1 to 100"));
  job.max = *max;
  INKFOLD_TRY(job.cookies, cookiesOf(flags));
  job.title = flags.title.value_or("");
  job.format = flags.kepub ? save::Format::kKepub : save::Format::kEpub;
  job.hosts = flags.local ? fetch::Hosts::kAllowLocal : fetch::Hosts::kPublicOnly;
  return job;
}

bool anyAddress(const Flags& flags) {
  if (flags.list) return true;
  for (const std::string& u : flags.urls) {
    if (!u.empty()) return true;
  }
  return false;
}

// Whether the target names its file from the option alone, whatever the
// book: a file named without the book's extension takes the day of a book of
// several articles.
bool fixedName(const save::Target& target) {
  return target.Known() && target.Path("") == target.Path("", "0000-00-00");
}

// Runs the conversion with its warnings and progress on err, then saves the book.
int convertAndSave(const core::Context& ctx, const pipeline::Job& job, const save::Target& target, bool force,
                   std::ostream& out, std::ostream& errStream, const Conversion& convert, save::FileSystem& files,
                   const Console& console) {
  StatusLine err(errStream, console.errIsTerminal);
  pipeline::Hooks hooks;
  hooks.warn = [&err](const std::string& message) { err.Line("warning: " + message); };
  hooks.progress = [&err](std::size_t done, std::size_t total, const std::string& title) {
    err.Progress(done, total, title);
  };
  if (!fixedName(target) && !force) {
    hooks.exists = [&target](const std::string& title, const std::string& day) {
      return save::CheckExists(target.Path(title, day));
    };
  }
  auto book = convert(ctx, job, hooks);
  err.Clear();
  if (!book) return conversionFailure(book.error(), err);

  // Saving does not look at the context: a stop signal after the conversion does not stop it.
  std::string path = target.Path(book->Title, book->Day);
  if (!force) {
    if (auto free = save::CheckExists(path); !free) return savingFailure(free.error(), err);
  }
  auto written = save::Write(path, book->Content, force ? save::Existing::kReplace : save::Existing::kKeep, files);
  if (!written) return savingFailure(written.error(), err);
  if (book->Made < book->Asked) {
    err.Line("note: " + core::format("%d of %d articles", {book->Made, book->Asked}));
  }
  out << path << "\n";
  return 0;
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
  StatusLine line(err, false);
  return savingFailure(e, line);
}

int run(const core::Context& ctx, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Conversion& convert, save::FileSystem& files, const Console& console) {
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
  if (!anyAddress(flags)) return report(err, "-URL is required");
  if (flags.save.empty()) return report(err, "-SAVE is required");
  auto job = jobOf(flags, console);
  if (!job) return report(err, job.error().message());
  auto target = save::Resolve(flags.save, job->format);
  if (!target) return report(err, core::format("-SAVE: %v", {target.error()}));
  if (!target->Note.empty()) err << "note: " << target->Note << "\n";

  if (fixedName(*target) && !flags.force) {
    if (auto free = save::CheckExists(target->Path("")); !free) return saveFailure(free.error(), err);
  }
  return convertAndSave(ctx, *job, *target, flags.force, out, err, convert, files, console);
}

}  // namespace inkfold::cli
