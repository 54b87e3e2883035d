// Cancellation shared across a run: a Context is a copyable handle to one
// stop source. Children stop when their parent stops, not the other way.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

#include "core/error.h"
#include "core/result.h"

namespace inkfold::core {

// The error every cancelled wait returns; callers test it with is(err, Canceled).
extern const Error Canceled;

class Context {
 public:
  // A new root context that only Cancel stops.
  Context();

  // A context that stops when this one stops or when its own Cancel is called.
  Context Child() const;

  std::stop_token token() const;
  bool Done() const;
  // Requests stop; safe from any thread, idempotent.
  void Cancel() const;
  // Canceled once the context is done, otherwise success.
  Result<void> Err() const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// Sleeps for d, waking early when ctx stops; returns Canceled in that case.
Result<void> sleepFor(const Context& ctx, std::chrono::steady_clock::duration d);

}  // namespace inkfold::core
