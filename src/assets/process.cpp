#include "assets/process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "assets/decoders.h"
#include "codec/data_url.h"
#include "codec/sha1.h"
#include "core/format.h"
#include "core/parallel.h"
#include "fetch/fetch.h"
#include "text/mime.h"
#include "text/space.h"

namespace inkfold::assets {

const core::Error ErrOutOfTime = core::newError("not done in the time allowed for the article's pictures");

namespace {

constexpr std::string_view kAccept = "image/jpeg,image/png,image/webp,image/gif,image/svg+xml;q=0.9,*/*;q=0.5";
constexpr std::size_t kShortLimit = 100;

bool isDataUrl(std::string_view src) { return src.substr(0, 5) == "data:"; }

// The page's address as a browser sends it as the Referer: without user
// name, password and fragment.
std::string referrer(const url::URL& page) {
  url::URL r = url::WithoutCredentials(page);
  r.fragment.reset();
  return r.Href();
}

// The figcaption of the figure around img when its words are alt's, white
// space aside; nullptr otherwise.
html::Node* captionSaying(html::Node* img, std::string_view alt) {
  html::Node* figure = img->parent();
  while (figure != nullptr && !figure->is(html::Tag::kFigure)) figure = figure->parent();
  if (figure == nullptr) return nullptr;
  for (html::Node* c = figure->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->is(html::Tag::kFigcaption)) {
      return text::collapseSpace(html::text(c)) == text::collapseSpace(alt) ? c : nullptr;
    }
  }
  return nullptr;
}

// Runs task(scope, i) for i in [0, n), in order of i, on at most limit
// threads at once. scope is a child of ctx, cancelled once every task has
// ended. Returns when all tasks have ended. A task must not throw.
template <class Task>
void runGroup(const core::Context& ctx, std::size_t n, int limit, Task task) {
  core::Context scope = ctx.Child();
  core::ForEach(n, limit, [&](std::size_t i) { task(scope, i); });
  scope.Cancel();
}

// Stops a context at a moment, from a thread of its own, unless it is
// destroyed first. A moment already past stops it at once.
class Alarm {
 public:
  using Clock = std::chrono::steady_clock;

  Alarm(core::Context target, Clock::time_point at) {
    if (at == Clock::time_point::max()) return;
    if (at <= Clock::now()) {
      ring(target);
      return;
    }
    try {
      thread_ = std::thread([this, target, at] {
        if (core::sleepFor(quiet_, at - Clock::now())) ring(target);
      });
    } catch (const std::system_error&) {
      // No thread to be had: the run goes on without its deadline, as it
      // goes on with fewer download threads.
    }
  }
  ~Alarm() {
    quiet_.Cancel();
    if (thread_.joinable()) thread_.join();
  }
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;

  // Whether the moment came (and the context was stopped by it).
  bool Rang() const { return rang_; }

 private:
  void ring(const core::Context& target) {
    rang_ = true;
    target.Cancel();
  }

  core::Context quiet_;  // ends the wait early
  std::atomic<bool> rang_{false};
  std::thread thread_;
};

// The outcome of one source.
struct Slot {
  encoded result;
  core::Error err;
};

// Holds from budget what decoding bytes with want will need, waiting for
// room; nothing without a budget. Fails only when ctx stops.
core::Result<ByteBudget::Hold> holdMemory(const core::Context& ctx, ByteBudget* budget, std::string_view bytes, bool svg,
                                          const device::Profile& profile, Want want, Shrink shrink = {}) {
  // A data: URL reaches this point without looking at ctx.
  if (ctx.Done()) return core::fail(core::Canceled);
  if (budget == nullptr) return ByteBudget::Hold();
  return budget->Reserve(ctx, peakBytes(bytes, svg, profile, want, shrink));
}

// Holds one unit of the pictures' shared limit, waiting for one; nothing
// without a limit. Fails only when ctx stops.
core::Result<ByteBudget::Hold> holdSlot(const core::Context& ctx, ByteBudget* slots) {
  if (slots == nullptr) return ByteBudget::Hold();
  return slots->Reserve(ctx, 1);
}

}  // namespace

Processor New(std::shared_ptr<net::Client> client, std::string userAgent) {
  Processor p;
  p.Client = std::move(client);
  p.UserAgent = std::move(userAgent);
  p.Budget = sharedBudget();
  return p;
}

core::Result<std::vector<Image>> Processor::Process(const core::Context& ctx, html::Document& doc, html::Node* root,
                                                    const url::URL& pageURL) const {
  INKFOLD_TRY(Gathered got, Gather(ctx, doc, root, pageURL, {}));
  return std::move(got.images);
}

core::Result<Processor::Gathered> Processor::Gather(const core::Context& ctx, html::Document& doc, html::Node* root,
                                                    const url::URL& pageURL, std::string_view also,
                                                    Extent alsoAtLeast) const {
  std::vector<html::Node*> nodes;
  std::vector<std::string> sources;
  std::set<std::string, std::less<>> seen;
  html::walk(root, [&](html::Node* n) {
    if (!n->is(html::Tag::kImg)) return;
    nodes.push_back(n);
    std::string_view src = html::attr(n, "src");
    if (!src.empty() && seen.emplace(src).second) sources.emplace_back(src);
  });
  const std::size_t alsoIndex =
      also.empty() ? sources.size() : static_cast<std::size_t>(std::find(sources.begin(), sources.end(), also) -
                                                               sources.begin());

  std::vector<Slot> slots(sources.size());
  std::optional<Picture> kept;
  core::Context timed = ctx.Child();
  Alarm alarm(timed, Deadline);
  runGroup(timed, sources.size(), Concurrency, [&](const core::Context& scope, std::size_t i) {
    if (scope.Done()) {  // the caller gave up: everything is thrown away anyway
      slots[i].err = core::Canceled;
      return;
    }
    try {
      auto slot = holdSlot(scope, Slots.get());
      if (!slot) {
        slots[i].err = std::move(slot).error();
        return;
      }
      auto fetched = fetch(scope, sources[i], pageURL);
      if (!fetched) {
        slots[i].err = std::move(fetched).error();
        return;
      }
      if (i == alsoIndex) {
        // One decode for the book's copy and the caller's.
        auto got = convertKeeping(scope, *fetched, alsoAtLeast);
        if (!got) {
          slots[i].err = std::move(got).error();
          return;
        }
        slots[i].result = std::move(got->file);
        kept = std::move(got->picture);
        return;
      }
      auto got = convertFetched(scope, *fetched);
      if (got) {
        slots[i].result = std::move(*got);
      } else {
        slots[i].err = std::move(got).error();
      }
    } catch (const std::exception& e) {  // out of memory while converting
      slots[i].err = core::newError(e.what());
    }
  });
  if (ctx.Done()) return core::fail(ctx.Err().error());
  if (alarm.Rang()) {
    // Only the deadline stopped the work: what it cut short is out of time.
    for (Slot& slot : slots) {
      if (core::is(slot.err, core::Canceled)) slot.err = ErrOutOfTime;
    }
  }

  Gathered out;
  if (alsoIndex < sources.size()) {
    if (kept) {
      out.also = std::move(*kept);
    } else {
      out.also = core::fail(slots[alsoIndex].err ? slots[alsoIndex].err : ErrOutOfTime);
    }
  }

  std::map<std::string, std::string, std::less<>> names;
  std::set<std::string> added;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    Slot& slot = slots[i];
    if (slot.err) {
      if (!core::is(slot.err, errTrackingPixel)) {
        warn(core::format("image %s skipped: %v", {shortSource(sources[i]), slot.err}));
      }
      continue;
    }
    std::string name = codec::Sha1Hex(slot.result.data).substr(0, 12) + slot.result.ext;
    names[sources[i]] = name;
    if (added.insert(name).second) {
      out.images.push_back(Image{name, std::move(slot.result.mediaType), std::move(slot.result.data)});
    }
  }

  for (html::Node* n : nodes) {
    auto found = names.find(html::attr(n, "src"));
    if (found == names.end()) {
      replaceWithAlt(doc, n);
      continue;
    }
    std::string alt(html::attr(n, "alt"));
    std::string style(html::attr(n, "style"));
    n->attrs() = {html::Attribute{"", "src", found->second}, html::Attribute{"", "alt", std::move(alt)}};
    if (!style.empty()) n->attrs().push_back(html::Attribute{"", "style", std::move(style)});
  }
  return out;
}

core::Result<Picture> Processor::Decode(const core::Context& ctx, std::string_view src, const url::URL& pageURL,
                                        Extent atLeast) const {
  core::Context timed = ctx.Child();
  Alarm alarm(timed, Deadline);
  auto picture = decodeOne(timed, src, pageURL, atLeast);
  if (!picture && !ctx.Done() && alarm.Rang() && core::is(picture.error(), core::Canceled)) {
    return core::fail(ErrOutOfTime);
  }
  return picture;
}

core::Result<Picture> Processor::decodeOne(const core::Context& ctx, std::string_view src, const url::URL& pageURL,
                                           Extent atLeast) const {
  INKFOLD_TRY(auto slot, holdSlot(ctx, Slots.get()));
  INKFOLD_TRY(Fetched got, fetch(ctx, src, pageURL));
  return decodeFetched(ctx, got, atLeast);
}

core::Result<Picture> Processor::decodeFetched(const core::Context& ctx, const Fetched& got, Extent atLeast) const {
  INKFOLD_TRY(auto held, holdMemory(ctx, Budget.get(), got.bytes, got.svg, Profile, Want::kColour, atLeast));
  return decodeAny(ctx, got.bytes, got.svg, Profile, atLeast);
}

core::Result<Converted> Processor::convertKeeping(const core::Context& ctx, const Fetched& got, Extent atLeast) const {
  Shrink shrink = keepingShrink(got.bytes, got.svg, Profile, atLeast);
  INKFOLD_TRY(auto held, holdMemory(ctx, Budget.get(), got.bytes, got.svg, Profile, Want::kGray, shrink));
  return assets::convertKeeping(ctx, got.bytes, got.svg, Profile, atLeast, AlsoAlongside);
}

core::Result<encoded> Processor::convertFetched(const core::Context& ctx, const Fetched& got) const {
  Shrink shrink = got.svg ? Shrink{} : shrinkFor(got.bytes, Profile);
  INKFOLD_TRY(auto held, holdMemory(ctx, Budget.get(), got.bytes, got.svg, Profile, Want::kGray, shrink));
  return convert(ctx, got.bytes, got.svg, Profile);
}

core::Result<Processor::Fetched> Processor::fetch(const core::Context& ctx, std::string_view src,
                                                  const url::URL& pageURL) const {
  Fetched out;
  std::string mediaType;
  if (isDataUrl(src)) {
    auto data = codec::ParseDataUrl(src);
    if (!data) return core::fail(core::errorf("bad data URL: %w", {data.error()}));
    mediaType = core::format("%s/%s", {data->type, data->subtype});
    out.bytes = std::move(data->data);
  } else {
    INKFOLD_TRY(auto body, download(ctx, src, pageURL));
    out.bytes = std::move(body.first);
    mediaType = std::move(body.second);
  }
  out.svg = mediaType == "image/svg+xml" || looksLikeSVG(out.bytes);
  return out;
}

core::Result<std::pair<std::string, std::string>> Processor::download(const core::Context& ctx, std::string_view src,
                                                                      const url::URL& pageURL) const {
  // A relative address has no scheme; our parser would refuse it without a base.
  std::string scheme = url::SchemeOf(src);
  net::Request req;
  if (!scheme.empty()) {
    INKFOLD_TRY(req.url, url::Parse(src));
    scheme = req.url.scheme;
  }
  if (scheme != "http" && scheme != "https") {
    return core::fail(core::errorf("unsupported URL scheme %q", {scheme}));
  }
  req.headers.Set("User-Agent", UserAgent);
  req.headers.Set("Accept", std::string(kAccept));
  req.headers.Set("Referer", referrer(pageURL));
  req.maxBytes = std::max<std::int64_t>(MaxBytes, 0);
  req.body = net::BodyPolicy::kOnSuccess;
  req.lowSpeedBytes = kLowSpeedBytes;
  req.lowSpeedTime = LowSpeedTime;

  auto resp = Client->Do(ctx, req);
  if (!resp) return core::fail(fetch::Explain(resp.error()));
  if (resp->status < 200 || resp->status > 299) {
    return core::fail(core::errorf("server returned %d %s", {resp->status, net::StatusText(resp->status)}));
  }
  if (resp->bodyError) return core::fail(resp->bodyError);
  if (resp->overLimit) return core::fail(core::errorf("larger than %d MB", {MaxBytes >> 20}));

  std::string mediaType = text::mediaTypeOf(resp->headers.Get("Content-Type"));
  if (!mediaType.empty() && !mediaType.starts_with("image/") && mediaType != "application/octet-stream") {
    return core::fail(core::errorf("not an image (content type %q)", {mediaType}));
  }
  return std::pair{std::move(resp->body), std::move(mediaType)};
}

void Processor::warn(const std::string& message) const {
  if (Warn) Warn(message);
}

std::string shortSource(std::string_view src) {
  if (isDataUrl(src)) return "(embedded data URL)";
  if (src.size() > kShortLimit) return std::string(src.substr(0, kShortLimit - 3)) + "...";
  return std::string(src);
}

void replaceWithAlt(html::Document& doc, html::Node* img) {
  html::Node* parent = img->parent();
  if (parent == nullptr) return;
  std::string alt(text::trimSpace(html::attr(img, "alt")));
  if (!alt.empty()) {
    if (html::Node* caption = captionSaying(img, alt)) caption->detach();
    html::Node* span = doc.createElement(html::Tag::kSpan);
    html::setAttr(span, "class", "missing-image");
    span->appendChild(doc.createText("[Image: " + alt + "]"));
    parent->insertBefore(span, img);
  }
  parent->removeChild(img);
}

}  // namespace inkfold::assets
