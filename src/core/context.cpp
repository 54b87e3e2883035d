/*
 * Implements cancellation on top of std::stop_source, with a shared state behind each handle. A
 * child registers a callback on its parent's token, so a stop travels down the tree and never up.
 * Waiting code sleeps on the token and then asks Err whether the context was stopped.
 */
#include "core/context.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace inkfold::core {

const Error Canceled = newError("context canceled");

struct Context::State {
  std::stop_source source;
  // Keeps a child linked to its parent; destroyed with the child's state.
  std::optional<std::stop_callback<std::function<void()>>> link;
  // Keeps the parent's own link alive, so a grandparent's stop still reaches this state after the
  // parent's handles are gone.
  std::shared_ptr<State> parent;
};

Context::Context() : state_(std::make_shared<State>()) {}

Context::Context(std::shared_ptr<State> state) : state_(std::move(state)) {}

Context Context::Child() const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  std::stop_source source = child->source;
  // The callback captures a stop_source, not the child's state, which would own itself through
  // link. If the parent has already stopped, the callback runs at once and the child starts out
  // stopped.
  child->link.emplace(state_->source.get_token(), std::function<void()>([source]() mutable { source.request_stop(); }));
  return Context(std::move(child));
}

std::stop_token Context::token() const { return state_->source.get_token(); }

bool Context::Done() const { return state_->source.stop_requested(); }

void Context::Cancel() const { state_->source.request_stop(); }

Result<void> Context::Err() const {
  if (Done()) return fail(Canceled);
  return ok();
}

Result<void> sleepFor(const Context& ctx, std::chrono::steady_clock::duration d) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  std::stop_token token = ctx.token();
  // The predicate is always false, so a spurious wake-up goes back to waiting; only the timeout or
  // a stop ends the wait.
  cv.wait_for(lock, token, d, [] { return false; });
  return ctx.Err();
}

}  // namespace inkfold::core
