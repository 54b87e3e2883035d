// A first-come-first-served byte semaphore: each caller takes a ticket and
// waits until its ticket heads the line and its bytes fit. Every change wakes
// all waiters; there are never more than a handful (one per conversion thread).
#include "assets/budget.h"

#include <algorithm>
#include <utility>

namespace inkfold::assets {

ByteBudget::Hold::Hold(Hold&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

ByteBudget::Hold& ByteBudget::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    reset();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

ByteBudget::Hold::~Hold() { reset(); }

void ByteBudget::Hold::reset() {
  if (budget_ != nullptr) budget_->release(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

ByteBudget::ByteBudget(std::int64_t capacity) : capacity_(capacity) {}

core::Result<ByteBudget::Hold> ByteBudget::Reserve(const core::Context& ctx, std::int64_t n) {
  if (ctx.Done()) return core::fail(core::Canceled);
  if (n <= 0) return Hold();
  std::unique_lock lock(mu_);
  const std::uint64_t ticket = nextTicket_++;
  queue_.push_back(ticket);
  // Nothing held lets any request through, one larger than the capacity too.
  const bool granted = cv_.wait(lock, ctx.token(), [&] {
    return queue_.front() == ticket && (held_ == 0 || held_ + n <= capacity_);
  });
  queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
  // The next in line now heads it, and may fit as well.
  cv_.notify_all();
  if (!granted) return core::fail(core::Canceled);
  held_ += n;
  return Hold(this, n);
}

std::size_t ByteBudget::Waiting() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

void ByteBudget::release(std::int64_t n) {
  std::lock_guard lock(mu_);
  held_ -= n;
  cv_.notify_all();
}

std::shared_ptr<ByteBudget> sharedBudget() {
  static const std::shared_ptr<ByteBudget> budget = std::make_shared<ByteBudget>(kDecodeBudget);
  return budget;
}

}  // namespace inkfold::assets
