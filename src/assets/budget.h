// The decode budget: a counting semaphore over bytes that the picture
// conversions running at once share, so that large pictures take turns
// instead of holding their pixels together. How many bytes a conversion needs
// is its caller's estimate (peakBytes in decoders.h).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "core/context.h"
#include "core/result.h"

namespace inkfold::assets {

// The bytes the program's picture conversions may hold at once (512 MiB).
inline constexpr std::int64_t kDecodeBudget = std::int64_t{512} << 20;

class ByteBudget {
 public:
  // Bytes held from a budget, given back when it is destroyed or reset.
  // Move-only; the budget must outlive it. An empty Hold holds nothing.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    ~Hold();
    void reset();
    std::int64_t bytes() const { return bytes_; }

   private:
    friend class ByteBudget;
    Hold(ByteBudget* budget, std::int64_t bytes) : budget_(budget), bytes_(bytes) {}
    ByteBudget* budget_ = nullptr;
    std::int64_t bytes_ = 0;
  };

  explicit ByteBudget(std::int64_t capacity);
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Holds n bytes as soon as they fit beside those already held. A request
  // larger than the whole capacity waits until nothing is held and then runs
  // alone. Callers are served in the order they came, so a large request is
  // never passed over for ever. n <= 0 holds nothing and never waits. Fails
  // with core::Canceled when ctx stops before the bytes are held (already
  // stopped on entry included). Safe from many threads.
  core::Result<Hold> Reserve(const core::Context& ctx, std::int64_t n);

  std::int64_t Capacity() const { return capacity_; }
  // How many callers wait in Reserve now.
  std::size_t Waiting() const;

 private:
  void release(std::int64_t n);

  const std::int64_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::int64_t held_ = 0;
  std::deque<std::uint64_t> queue_;  // tickets of the waiting callers, oldest first
  std::uint64_t nextTicket_ = 0;
};

// The budget of kDecodeBudget bytes that every Processor made by New shares.
std::shared_ptr<ByteBudget> sharedBudget();

}  // namespace inkfold::assets
