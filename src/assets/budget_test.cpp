#include "assets/budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace inkfold::assets {
namespace {

using namespace std::chrono_literals;

// Guards against a hang: waits for the future at most a generous while.
template <class T>
T await(std::future<T>& f) {
  if (f.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "still waiting after 60 s";
    std::abort();  // a thread stuck in Reserve cannot be left behind
  }
  return f.get();
}

// Polls until `count` callers wait in the budget (bounded).
bool waitersReach(const ByteBudget& budget, std::size_t count) {
  for (int i = 0; i < 60'000 && budget.Waiting() < count; ++i) std::this_thread::sleep_for(1ms);
  return budget.Waiting() >= count;
}

// What several threads hold at once, checked by every thread as it gets its bytes.
struct Tally {
  std::mutex mu;
  std::int64_t bytes = 0;
  int holders = 0;
  bool oversizeHeld = false;
  std::vector<std::string> faults;
};

void work(ByteBudget& budget, Tally& tally, const std::vector<std::int64_t>& sizes) {
  for (std::int64_t n : sizes) {
    auto hold = budget.Reserve(core::Context(), n);
    if (!hold) {
      std::lock_guard lock(tally.mu);
      tally.faults.push_back("reserve failed: " + hold.error().message());
      return;
    }
    const bool oversize = n > budget.Capacity();
    {
      std::lock_guard lock(tally.mu);
      if (oversize && tally.holders > 0) tally.faults.push_back("an oversize request ran beside others");
      if (!oversize && tally.oversizeHeld) tally.faults.push_back("a request ran beside an oversize one");
      if (!oversize && tally.bytes + n > budget.Capacity()) tally.faults.push_back("over the capacity");
      tally.bytes += n;
      ++tally.holders;
      tally.oversizeHeld = tally.oversizeHeld || oversize;
    }
    std::this_thread::yield();
    std::lock_guard lock(tally.mu);  // given back before the hold is
    tally.bytes -= n;
    --tally.holders;
    if (oversize) tally.oversizeHeld = false;
  }
}

TEST(ByteBudget, HoldsNeverExceedTheCapacityAndOversizeRunsAlone) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> sizes;  // each thread's requests, rotated per thread
  };
  const Case cases[] = {
      {"sizes within the capacity", {1, 37, 100, 64, 12, 99, 50, 3}},
      {"some larger than the whole capacity", {30, 250, 70, 101, 1, 100, 400, 45}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteBudget budget(100);
    Tally tally;
    std::vector<std::future<void>> threads;
    for (std::size_t t = 0; t < 6; ++t) {
      std::vector<std::int64_t> sizes;
      for (int round = 0; round < 100; ++round) {
        for (std::size_t i = 0; i < c.sizes.size(); ++i) sizes.push_back(c.sizes[(i + t) % c.sizes.size()]);
      }
      threads.push_back(std::async(std::launch::async, [&, sizes] { work(budget, tally, sizes); }));
    }
    for (auto& t : threads) await(t);
    EXPECT_TRUE(tally.faults.empty()) << tally.faults.front();
    EXPECT_EQ(budget.Waiting(), 0u);
  }
}

TEST(ByteBudget, OversizeAloneAndEmptyRequestsNeverWait) {
  ByteBudget budget(100);
  auto big = budget.Reserve(core::Context(), 1000);  // nothing else held: it runs
  ASSERT_TRUE(big);
  EXPECT_EQ(big->bytes(), 1000);
  auto nothing = budget.Reserve(core::Context(), 0);  // full, but nothing is asked for
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->bytes(), 0);
  big->reset();
  auto full = budget.Reserve(core::Context(), 100);
  ASSERT_TRUE(full);

  core::Context stopped;
  stopped.Cancel();
  full->reset();
  auto refused = budget.Reserve(stopped, 1);  // room enough, but the run has stopped
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), core::Canceled);
}

// A cancelled waiter leaves the line at once; the one behind it is still
// served when room comes.
TEST(ByteBudget, CancellationWakesAWaiter) {
  ByteBudget budget(100);
  auto all = budget.Reserve(core::Context(), 100);
  ASSERT_TRUE(all);

  core::Context first, second;
  auto a = std::async(std::launch::async, [&] { return budget.Reserve(first, 50); });
  const bool firstWaits = waitersReach(budget, 1);
  auto b = std::async(std::launch::async, [&] { return budget.Reserve(second, 10); });
  if (!firstWaits || !waitersReach(budget, 2)) {
    first.Cancel(), second.Cancel();
    FAIL() << "the requests never waited";
  }

  first.Cancel();
  auto gotA = await(a);
  ASSERT_FALSE(gotA);
  EXPECT_EQ(gotA.error(), core::Canceled);
  EXPECT_EQ(budget.Waiting(), 1u);  // the second still waits: nothing was given back

  all->reset();
  auto gotB = await(b);
  ASSERT_TRUE(gotB) << gotB.error().message();
  EXPECT_EQ(gotB->bytes(), 10);
  EXPECT_EQ(budget.Waiting(), 0u);
}

}  // namespace
}  // namespace inkfold::assets
