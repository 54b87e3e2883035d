// The package-level conversion, shared by archives and unzipped packages. The
// calling thread plans one action per entry from the container and the package
// document, hands the documents to transform to a few worker threads, waits for
// all of them and then writes every entry in its input order, so the output
// does not depend on which worker finishes first. Only the calling thread
// touches the archives.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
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

// The content of entry index, read with at most cap bytes inflated.
using ReadFn = std::function<core::Result<std::string>(std::size_t index, std::uint64_t cap)>;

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

core::Result<std::string> readNamed(const std::vector<std::string>& names, const ReadFn& read, std::string_view name,
                                    std::uint64_t cap) {
  auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return core::fail(core::errorf("%q not found in the archive", {name}));
  return read(static_cast<std::size_t>(found - names.begin()), cap);
}

// One action per entry, from the container and the package document.
core::Result<std::vector<Action>> planEntries(const std::vector<std::string>& names, const ReadFn& read) {
  auto container = readNamed(names, read, kContainerPath, kMaxPackageBytes);
  if (!container) return core::fail(core::errorf("parse OCF container: %w", {container.error()}));
  INKFOLD_TRY(std::string opfPath, packagePath(*container));
  auto opfIndex = matchEntry(names, opfPath);
  if (!opfIndex) return core::fail(core::errorf("parse OPF package: %q not found in the archive", {opfPath}));
  auto opf = read(*opfIndex, kMaxPackageBytes);
  if (!opf) return core::fail(core::errorf("parse OPF package: %w", {opf.error()}));
  INKFOLD_TRY(std::vector<std::string> documents, contentDocuments(*opf, opfPath));

  std::vector<Action> actions(names.size(), Action::kCopy);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "mimetype" || isJunk(names[i])) actions[i] = Action::kDrop;
  }
  for (const std::string& doc : documents) {
    if (auto i = matchEntry(names, doc)) actions[*i] = Action::kContent;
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

// Reads the input of every document to transform, in entry order.
core::Result<std::vector<Job>> readJobs(const std::vector<std::string>& names, const ReadFn& read,
                                        const std::vector<Action>& actions) {
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (actions[i] != Action::kPackage && actions[i] != Action::kContent) continue;
    auto data = read(i, kMaxDocumentBytes);
    if (!data) return core::fail(core::errorf("transform %q: %w", {names[i], data.error()}));
    jobs.push_back({i, actions[i], std::move(*data)});
  }
  return jobs;
}

// Transforms every job; the first failure in entry order is the error.
core::Result<void> transformAll(const core::Context& ctx, std::vector<Job>& jobs, const ContentSettings& settings,
                                const std::vector<std::string>& names) {
  {
    Pool pool(ctx, jobs, settings);
    for (std::size_t n = 0; n < jobs.size(); ++n) INKFOLD_TRY_VOID(pool.next());
  }
  for (const Job& job : jobs) {
    if (!job.output) return core::fail(core::errorf("transform %q: %w", {names[job.entry], job.output.error()}));
  }
  return ctx.Err();
}

// The plan and the transformed documents of one package.
struct Converted {
  std::vector<Action> actions;
  std::vector<Job> jobs;  // in entry order
};

core::Result<Converted> convertDocuments(const core::Context& ctx, const std::vector<std::string>& names,
                                         const ReadFn& read, const ContentSettings& settings) {
  INKFOLD_TRY_VOID(ctx.Err());
  auto actions = planEntries(names, read);
  if (!actions) return core::fail(core::errorf("read source EPUB: %w", {actions.error()}));
  INKFOLD_TRY(std::vector<Job> jobs, readJobs(names, read, *actions));
  INKFOLD_TRY_VOID(transformAll(ctx, jobs, settings, names));
  return Converted{std::move(*actions), std::move(jobs)};
}

ContentSettings settings(bool hyphenate) {
  ContentSettings out;
  if (hyphenate) out.extraStyles.push_back({std::string(kHyphenateClass), std::string(kHyphenateStyle)});
  return out;
}

std::vector<std::string> entryNames(const zip::Reader& in) {
  std::vector<std::string> names;
  for (const zip::Entry& e : in.Entries()) names.push_back(e.name);
  return names;
}

core::Result<void> writeMimetype(zip::Writer& out) {
  auto r = out.Add({.name = "mimetype", .method = zip::kStored}, "application/epub+zip");
  if (!r) return core::fail(core::errorf("write mimetype: %w", {r.error()}));
  return core::ok();
}

core::Result<void> copyEntry(zip::Reader& in, std::size_t index, zip::Writer& out) {
  auto r = zip::CopyRaw(in, index, out);
  if (!r) return core::fail(core::errorf("copy %q to output EPUB: %w", {in.Entries()[index].name, r.error()}));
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

// mimetype, then every entry kept in its input order: copied raw or transformed.
core::Result<std::string> writeArchive(const core::Context& ctx, zip::Reader& in, Converted& converted) {
  auto writer = zip::Writer::Create();
  if (!writer) return core::fail(core::errorf("write mimetype: %w", {writer.error()}));
  INKFOLD_TRY_VOID(writeMimetype(*writer));
  auto job = converted.jobs.begin();
  for (std::size_t i = 0; i < converted.actions.size(); ++i) {
    INKFOLD_TRY_VOID(ctx.Err());
    if (converted.actions[i] == Action::kCopy) INKFOLD_TRY_VOID(copyEntry(in, i, *writer));
    if (converted.actions[i] != Action::kPackage && converted.actions[i] != Action::kContent) continue;
    INKFOLD_TRY_VOID(writeTransformed(in.Entries()[i], *job->output, *writer));
    job->output = std::string();
    ++job;
  }
  auto bytes = writer->Finish();
  if (!bytes) return core::fail(core::errorf("finalize output EPUB: %w", {bytes.error()}));
  return std::move(*bytes);
}

}  // namespace

Converter::Converter(std::vector<Option> options)
    : hyphenate_(std::find(options.begin(), options.end(), Option::kForceHyphenation) != options.end()) {}

core::Result<void> Converter::Convert(const core::Context& ctx, const core::Sink& out, zip::Reader& in) const {
  const std::vector<std::string> names = entryNames(in);
  ReadFn read = [&in](std::size_t index, std::uint64_t cap) { return in.Read(index, cap); };
  INKFOLD_TRY(Converted converted, convertDocuments(ctx, names, read, settings(hyphenate_)));
  INKFOLD_TRY(std::string archive, writeArchive(ctx, in, converted));
  INKFOLD_TRY_VOID(ctx.Err());
  return out(archive);
}

core::Result<std::vector<epub::PackageFile>> Converter::ConvertFiles(const core::Context& ctx,
                                                                     std::vector<epub::PackageFile> files) const {
  std::vector<std::string> names;
  for (const epub::PackageFile& f : files) names.push_back(f.name);
  // The files are in memory already: the caps that bound inflating do not apply.
  ReadFn read = [&files](std::size_t index, std::uint64_t) -> core::Result<std::string> { return files[index].bytes; };
  INKFOLD_TRY(Converted converted, convertDocuments(ctx, names, read, settings(hyphenate_)));
  std::vector<epub::PackageFile> out;
  auto job = converted.jobs.begin();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Action action = converted.actions[i];
    if (action == Action::kCopy) out.push_back(std::move(files[i]));
    if (action != Action::kPackage && action != Action::kContent) continue;
    out.push_back({std::move(files[i].name), std::move(*job->output)});
    ++job;
  }
  return out;
}

}  // namespace inkfold::kepub
