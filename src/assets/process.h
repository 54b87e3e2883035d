// Image gathering: fetches every distinct picture of a cleaned content tree
// once (over HTTP, or from a data: URL), several at a time, converts each for
// the device, names the results after their content and points the tree's img
// elements at them. Single failures become warnings; the conversion itself is
// convert.h's work, packing the files into the book is book assembly's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/budget.h"
#include "assets/convert.h"
#include "assets/image.h"
#include "assets/picture.h"
#include "core/context.h"
#include "core/result.h"
#include "device/profile.h"
#include "html/node.h"
#include "net/client.h"
#include "url/url.h"

namespace inkfold::assets {

// The largest picture downloaded by default (10 MiB) and the default number
// of pictures fetched and converted at once.
inline constexpr std::int64_t kMaxBytes = 10 << 20;
inline constexpr int kConcurrency = 8;
// The time the pictures of one article get in all, downloads and conversions
// together (the pipeline sets each run's Deadline from it), and the slowest a
// picture download may be: under kLowSpeedBytes a second for kLowSpeedTime,
// it is given up.
inline constexpr std::chrono::minutes kPictureTime{3};
inline constexpr std::int64_t kLowSpeedBytes = 1024;
inline constexpr std::chrono::seconds kLowSpeedTime{30};

// Why a picture still missing at the run's Deadline failed. Its message:
// "not done in the time allowed for the article's pictures".
extern const core::Error ErrOutOfTime;

struct Converted;  // decoders.h

// Receives one warning text (without the "warning: " of the command line).
using WarnFn = std::function<void(const std::string& message)>;

// The settings of one image run. Nothing changes them while a run is under
// way; the pipeline keeps a template and gives each run a copy with its own
// Warn. Copying shares the client.
struct Processor {
  std::shared_ptr<net::Client> Client;  // shared with the page fetcher, safe from many threads
  std::string UserAgent;                // sent as User-Agent
  std::int64_t MaxBytes = kMaxBytes;    // largest accepted picture, in bytes
  int Concurrency = kConcurrency;       // pictures handled at once; below 1 counts as 1
  device::Profile Profile = device::DefaultProfile;
  // Shared by every conversion and decode, of this run and others: each
  // holds its estimated memory from it while it runs. Empty: no limit.
  std::shared_ptr<ByteBudget> Budget;
  // Shared by the runs of several articles at once: each picture holds one
  // unit of it while it is fetched and converted, so that all the runs
  // together handle at most its capacity at once. A wait for a unit counts
  // against Deadline. Empty: Concurrency alone bounds each run.
  std::shared_ptr<ByteBudget> Slots;
  // A download slower than kLowSpeedBytes a second for this long is given up.
  std::chrono::seconds LowSpeedTime = kLowSpeedTime;
  // When this run's pictures are given up: the downloads and the waits for
  // memory still under way stop, and every picture not converted by then
  // fails with ErrOutOfTime; a conversion already running is let finish.
  // Counts for Process and Decode alike. max(): never.
  std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
  WarnFn Warn;  // empty: warnings are dropped
  // Handed the picture Gather keeps for its caller, in grey, on a thread of
  // its own while the book's copy of it is encoded; it has returned when
  // Gather does. Must not throw. Empty: nothing.
  std::function<void(const Gray&)> AlsoAlongside;

  // Gathers the pictures of the img elements at and below root, which
  // belongs to doc, and returns one Image per distinct converted file, in the
  // order of the sources' first appearance. Each distinct non-empty src is
  // fetched once (Referer: pageURL without user name, password and fragment)
  // and converted with Profile, up to Concurrency at a time on threads of its
  // own that touch neither the tree nor the processor's fields beyond
  // reading them. Afterwards, in document
  // order, every img whose picture came through keeps exactly src = the file
  // name, alt = its old alt ("" when it had none) and its style when it has
  // one (the size cleaning gives a picture in a line of text); every other
  // img goes as replaceWithAlt says. One warning "image %s skipped: %v" per failed source, in source
  // order, after all work has ended; tracking pixels are dropped silently.
  // Pictures still missing at Deadline are failed sources like the others.
  // Fails only when ctx stops (with core::Canceled, returned as ctx reports
  // it): then no warning is given and the tree is left as it was. Ongoing
  // downloads and SVG drawings stop within moments of the cancellation.
  core::Result<std::vector<Image>> Process(const core::Context& ctx, html::Document& doc, html::Node* root,
                                           const url::URL& pageURL) const;

  // What Gather gives: Process's pictures, and the picture at the address
  // asked for when an img of the tree names it exactly (the cover photo that
  // the article shows too): the very picture that Process decoded for the
  // book's copy, in grey where its decoder gives grey (JPEG) and otherwise
  // in its own colours, no smaller than asked on either side; or Process's
  // error for that source (ErrOutOfTime included, errTrackingPixel when it
  // was one). Empty when no img names it.
  struct Gathered {
    std::vector<Image> images;
    std::optional<core::Result<Picture>> also;
  };

  // Process, keeping the picture at also (no smaller than alsoAtLeast) for
  // the caller, so that it is downloaded and decoded once. Same errors as
  // Process.
  core::Result<Gathered> Gather(const core::Context& ctx, html::Document& doc, html::Node* root,
                                const url::URL& pageURL, std::string_view also, Extent alsoAtLeast = {}) const;

  // The picture at src (an http or https address, or a data: URL) decoded
  // in its own colours and size, an SVG rasterised; not turned grey or
  // scaled. Never warns; looks at ctx during the download, while it waits
  // for memory and while an SVG is drawn. Fails with what a picture of
  // Process can fail with: the URL parser's error, "unsupported URL scheme
  // %q", fetch::Explain of a failed exchange (its cause core::Canceled when
  // ctx stopped), "server returned %d %s", the body's read error, "larger
  // than %d MB", "not an image (content type %q)", "bad data URL: %w",
  // decodeAny's errors, errTrackingPixel included, and ErrOutOfTime once
  // Deadline has passed. With atLeast, smaller as decodeAny allows.
  core::Result<Picture> Decode(const core::Context& ctx, std::string_view src, const url::URL& pageURL,
                               Extent atLeast = {}) const;

 private:
  // The picture's bytes and whether they are SVG.
  struct Fetched {
    std::string bytes;
    bool svg = false;
  };
  core::Result<encoded> convertFetched(const core::Context& ctx, const Fetched& got) const;
  core::Result<Converted> convertKeeping(const core::Context& ctx, const Fetched& got, Extent atLeast) const;
  core::Result<Picture> decodeFetched(const core::Context& ctx, const Fetched& got, Extent atLeast) const;
  core::Result<Picture> decodeOne(const core::Context& ctx, std::string_view src, const url::URL& pageURL,
                                  Extent atLeast) const;
  core::Result<Fetched> fetch(const core::Context& ctx, std::string_view src, const url::URL& pageURL) const;
  // The body and the media type of an http or https picture.
  core::Result<std::pair<std::string, std::string>> download(const core::Context& ctx, std::string_view src,
                                                             const url::URL& pageURL) const;
  void warn(const std::string& message) const;
};

// A Processor with this client and user agent, MaxBytes 10 MiB, Concurrency
// 8, the default device profile, the shared decode budget and no Warn.
Processor New(std::shared_ptr<net::Client> client, std::string userAgent);

// How a source appears in warnings: "(embedded data URL)" for a data: URL,
// the first 97 bytes and "..." for one longer than 100 bytes, else whole.
std::string shortSource(std::string_view src);

// Replaces img by a span.missing-image holding "[Image: <alt>]" (alt trimmed
// of white space), or just removes it when the trimmed alt is empty. When
// the figure around img has a figcaption with the same words as the alt
// (white space collapsed), the figcaption goes too: the reader is not told
// the same thing twice. Does nothing to an img without a parent. img must
// belong to doc.
void replaceWithAlt(html::Document& doc, html::Node* img);

}  // namespace inkfold::assets
