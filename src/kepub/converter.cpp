// The package-level conversion. The calling thread reads every entry it
// needs from the input archive, hands the documents to a few worker threads,
// writes mimetype and the copied entries, and then writes each transformed
// document as soon as a worker finishes it. Only the calling thread touches
// the archives.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "content.h"
#include "core/format.h"
#include "kepub/kepub.h"
#include "package.h"

namespace inkfold::kepub {
namespace {

constexpr std::uint64_t kMaxPackageBytes = 16 << 20;
constexpr std::uint64_t kMaxDocumentBytes = 256 << 20;
constexpr std::size_t kMaxWorkers = 3;

enum class Action { kCopy, kDrop, kPackage, kContent };

struct Job {
  std::size_t entry;
  Action action;
  std::string input;
  core::Result<std::string> output{std::string()};
};

// Directory entries and files operating systems leave behind.
bool isJunk(std::string_view name) {
  if (name.ends_with('/') || name.starts_with("__MACOSX/")) return true;
  std::size_t slash = name.rfind('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return base == ".DS_Store" || base == "Thumbs.db" || base == "desktop.ini";
}

core::Result<std::string> readNamed(zip::Reader& in, std::string_view name, std::uint64_t cap) {
  auto index = in.Find(name);
  if (!index) return core::fail(core::errorf("%q not found in the archive", {name}));
  return in.Read(*index, cap);
}

// One action per input entry, from the container and the package document.
core::Result<std::vector<Action>> planEntries(zip::Reader& in) {
  const std::vector<zip::Entry>& entries = in.Entries();
  auto container = readNamed(in, kContainerPath, kMaxPackageBytes);
  if (!container) return core::fail(core::errorf("parse OCF container: %w", {container.error()}));
  INKFOLD_TRY(std::string opfPath, packagePath(*container));
  auto opfIndex = matchEntry(entries, opfPath);
  if (!opfIndex) return core::fail(core::errorf("parse OPF package: %q not found in the archive", {opfPath}));
  auto opf = in.Read(*opfIndex, kMaxPackageBytes);
  if (!opf) return core::fail(core::errorf("parse OPF package: %w", {opf.error()}));
  INKFOLD_TRY(std::vector<std::string> documents, contentDocuments(*opf, opfPath));

  std::vector<Action> actions(entries.size(), Action::kCopy);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == "mimetype" || isJunk(entries[i].name)) actions[i] = Action::kDrop;
  }
  for (const std::string& doc : documents) {
    if (auto i = matchEntry(entries, doc)) actions[*i] = Action::kContent;
  }
  actions[*opfIndex] = Action::kPackage;
  return actions;
}

// Runs the jobs on up to kMaxWorkers threads and hands finished ones back in
// the order they finish. Destroying it stops the workers after their current
// job and joins them.
class Pool {
 public:
  Pool(const core::Context& ctx, std::vector<Job>& jobs, const ContentSettings& settings)
      : ctx_(ctx), jobs_(jobs), settings_(settings) {
    std::size_t n = std::min({kMaxWorkers, jobs.size(), std::max<std::size_t>(1, std::thread::hardware_concurrency())});
    for (std::size_t i = 0; i < n; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer threads; next() runs jobs itself when there are none
      }
    }
  }
  ~Pool() { stop_ = true; }  // threads_ joins after this

  // The next finished job, or ctx's error once it is cancelled.
  core::Result<Job*> next() {
    if (threads_.empty()) {
      INKFOLD_TRY_VOID(ctx_.Err());
      std::size_t k = claim_++;
      run(jobs_[k]);
      return &jobs_[k];
    }
    std::unique_lock lock(mu_);
    if (!done_cv_.wait(lock, ctx_.token(), [this] { return !done_.empty(); })) return core::fail(ctx_.Err().error());
    std::size_t k = done_.front();
    done_.pop_front();
    return &jobs_[k];
  }

 private:
  void run(Job& job) const {
    job.output = job.action == Action::kPackage ? transformPackage(job.input) : transformContent(job.input, settings_);
    job.input = std::string();
  }

  void work() {
    while (!stop_ && !ctx_.Done()) {
      std::size_t k = claim_++;
      if (k >= jobs_.size()) return;
      run(jobs_[k]);
      std::lock_guard lock(mu_);
      done_.push_back(k);
      done_cv_.notify_one();
    }
  }

  const core::Context& ctx_;
  std::vector<Job>& jobs_;
  const ContentSettings& settings_;
  std::atomic<std::size_t> claim_{0};
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable_any done_cv_;
  std::deque<std::size_t> done_;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

// Reads the input of every document to transform.
core::Result<std::vector<Job>> readJobs(zip::Reader& in, const std::vector<Action>& actions) {
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (actions[i] != Action::kPackage && actions[i] != Action::kContent) continue;
    auto data = in.Read(i, kMaxDocumentBytes);
    if (!data) return core::fail(core::errorf("transform %q: %w", {in.Entries()[i].name, data.error()}));
    jobs.push_back({i, actions[i], std::move(*data)});
  }
  return jobs;
}

core::Result<void> writeMimetype(zip::Writer& out) {
  auto r = out.Add({.name = "mimetype", .method = zip::kStored}, "application/epub+zip");
  if (!r) return core::fail(core::errorf("write mimetype: %w", {r.error()}));
  return core::ok();
}

core::Result<void> copyEntries(const core::Context& ctx, zip::Reader& in, const std::vector<Action>& actions,
                               zip::Writer& out) {
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (actions[i] != Action::kCopy) continue;
    INKFOLD_TRY_VOID(ctx.Err());
    auto r = zip::CopyRaw(in, i, out);
    if (!r) return core::fail(core::errorf("copy %q to output EPUB: %w", {in.Entries()[i].name, r.error()}));
  }
  return core::ok();
}

core::Result<void> writeTransformed(const zip::Entry& e, std::string_view data, zip::Writer& out) {
  zip::NewEntry entry{.name = e.name,
                      .method = zip::kDeflated,
                      .dosDate = e.dosDate,
                      .centralExtra = e.extra,
                      .comment = e.comment,
                      .externalAttrs = e.externalAttrs};
  auto r = out.Add(entry, data);
  if (!r) return core::fail(core::errorf("write %q to output EPUB: %w", {e.name, r.error()}));
  return core::ok();
}

}  // namespace

Converter::Converter(std::vector<Option> options)
    : hyphenate_(std::find(options.begin(), options.end(), Option::kForceHyphenation) != options.end()) {}

core::Result<void> Converter::Convert(const core::Context& ctx, const core::Sink& out, zip::Reader& in) const {
  INKFOLD_TRY_VOID(ctx.Err());
  auto actions = planEntries(in);
  if (!actions) return core::fail(core::errorf("read source EPUB: %w", {actions.error()}));
  INKFOLD_TRY(std::vector<Job> jobs, readJobs(in, *actions));
  ContentSettings settings;
  if (hyphenate_) settings.extraStyles.push_back({std::string(kHyphenateClass), std::string(kHyphenateStyle)});

  auto writer = zip::Writer::Create();
  if (!writer) return core::fail(core::errorf("write mimetype: %w", {writer.error()}));
  std::string archive;
  {
    Pool pool(ctx, jobs, settings);
    INKFOLD_TRY_VOID(writeMimetype(*writer));
    INKFOLD_TRY_VOID(copyEntries(ctx, in, *actions, *writer));
    for (std::size_t n = 0; n < jobs.size(); ++n) {
      INKFOLD_TRY(Job * job, pool.next());
      const zip::Entry& e = in.Entries()[job->entry];
      if (!job->output) return core::fail(core::errorf("transform %q: %w", {e.name, job->output.error()}));
      INKFOLD_TRY_VOID(ctx.Err());
      INKFOLD_TRY_VOID(writeTransformed(e, *job->output, *writer));
      job->output = std::string();
    }
  }
  INKFOLD_TRY_VOID(ctx.Err());
  auto bytes = writer->Finish();
  if (!bytes) return core::fail(core::errorf("finalize output EPUB: %w", {bytes.error()}));
  return out(*bytes);
}

}  // namespace inkfold::kepub
