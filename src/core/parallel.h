// Running one task over a range of indexes on a few threads at once, and one
// task beside the calling thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace inkfold::core {

// Runs task(i) for every i in [0, n), taken in order of i, on at most limit
// threads at once, and returns once all have ended. When no thread can be
// started the calling thread runs them all. task must not throw.
template <class Task>
void ForEach(std::size_t n, int limit, Task&& task) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < n; i = next++) task(i);
  };
  std::vector<std::thread> threads;
  const std::size_t count = std::min(n, static_cast<std::size_t>(std::max(1, limit)));
  for (std::size_t t = 0; t < count; ++t) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: go on with those there are
    }
  }
  if (threads.empty()) worker();
  for (std::thread& t : threads) t.join();
}

// Runs task on a thread of its own from construction until Wait or the
// object goes, or at once on the calling thread when no thread can be
// started. task must not throw.
class Beside {
 public:
  explicit Beside(std::function<void()> task) {
    try {
      thread_ = std::thread(task);
    } catch (const std::system_error&) {
      task();
    }
  }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;
  ~Beside() { Wait(); }

  // Returns once the task has ended.
  void Wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace inkfold::core
