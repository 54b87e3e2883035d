// The inkfold command: checks the flags, reads the address list and the
// cookie file, resolves where the book goes, runs the conversion under an
// interruptible context, maps every failure to one "error: " line and an exit
// status, and saves the book. Standard error carries only "error: ",
// "warning: " and "note: " lines, and on a terminal the progress line of a
// book of several articles.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/result.h"
#include "pipeline/pipeline.h"
#include "save/file_system.h"
#include "url/url.h"

namespace inkfold::cli {

// The shape of pipeline::Convert; tests pass fakes. It may call the hooks'
// warn and progress from several threads.
using Conversion =
    std::function<core::Result<pipeline::Book>(const core::Context&, const pipeline::Job&, const pipeline::Hooks&)>;

// The terminal around the command.
struct Console {
  std::istream* in = nullptr;  // standard input, read by -LIST -; null: reads as empty
  bool errIsTerminal = false;  // standard error is a terminal: the progress line is shown
};

// The status of a run that ctx stopped before saving: SIGINT's 128 + 2. The
// process entry turns it into 128 + the number of the signal that stopped it.
inline constexpr int kInterruptedStatus = 130;

// Runs the command with args (without the program name) and returns the exit
// status: 0 saved (or -VERSION, or help), 1 fetch failed, 2 bad command line
// (a -LIST or -COOKIES file that cannot be read, a list line that is no
// address, a bad -MAX included) or local host without -LOCAL, 3 no article
// (or a lone feed that cannot be read), 4 any other failure, 5 the output
// exists, kInterruptedStatus when ctx stopped the run. Every -URL and the
// -LIST addresses after them make the job's addresses, in that order. A book
// of several articles of which some failed is saved with status 0 and the
// note "N of M articles"; when none was made the status is that of the first
// failure. Saving does not look at ctx. Only the saved path or the version
// line go to out. The book is saved through files.
int run(const core::Context& ctx, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Conversion& convert, save::FileSystem& files = save::defaultFileSystem(),
        const Console& console = {});

// Checks -URL: a URL whose scheme is http or https and whose host is not empty.
// The error's message is the reason alone ("not a valid URL", "must start with
// http:// or https://", "missing host name").
core::Result<url::URL> parseURL(std::string_view text);

// Prints a saving failure and returns its status: 5 for an existing file,
// 4 otherwise.
int saveFailure(const core::Error& e, std::ostream& err);

}  // namespace inkfold::cli
