// Errors as values: an immutable node with a message and zero or more causes.
// Sentinels are plain nodes compared by identity anywhere in the cause tree
// (`is`); typed errors subclass ErrorNode and are found with `as<T>`.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace inkfold::core {

class ErrorNode;

// A cheap, copyable handle to an immutable error node. A default-constructed
// Error is empty ("no error"); every function that returns an Error to report
// a failure returns a non-empty one.
class Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

  // The full message; "<nil>" for an empty Error.
  const std::string& message() const;
  const std::vector<Error>& causes() const;
  const ErrorNode* node() const { return node_.get(); }
  explicit operator bool() const { return node_ != nullptr; }

  // Identity, not text: two errors with the same message are different errors.
  friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

 private:
  std::shared_ptr<const ErrorNode> node_;
};

class ErrorNode {
 public:
  explicit ErrorNode(std::string message, std::vector<Error> causes = {})
      : message_(std::move(message)), causes_(std::move(causes)) {}
  virtual ~ErrorNode() = default;
  ErrorNode(const ErrorNode&) = delete;
  ErrorNode& operator=(const ErrorNode&) = delete;

  const std::string& message() const { return message_; }
  const std::vector<Error>& causes() const { return causes_; }

 private:
  std::string message_;
  std::vector<Error> causes_;
};

// A new error with the given message and no cause.
Error newError(std::string message);

// A new error of a typed subclass T, constructed from args.
template <class T, class... Args>
Error makeError(Args&&... args) {
  return Error(std::make_shared<const T>(std::forward<Args>(args)...));
}

// prefix + cause's message, with cause as the only cause.
Error wrap(std::string_view prefix, const Error& cause);

// True when err is target or wraps it anywhere in its cause tree.
bool is(const Error& err, const Error& target);

// The first node of type T in err's cause tree (pre-order), or nullptr.
// The pointer lives as long as err.
template <class T>
const T* as(const Error& err);

namespace detail {
// Visits err's tree in pre-order until fn returns true; returns that node.
const ErrorNode* findNode(const Error& err, bool (*fn)(const ErrorNode*, const void*), const void* arg);
}  // namespace detail

template <class T>
const T* as(const Error& err) {
  const ErrorNode* found = detail::findNode(
      err, [](const ErrorNode* n, const void*) { return dynamic_cast<const T*>(n) != nullptr; },
      nullptr);
  return dynamic_cast<const T*>(found);
}

}  // namespace inkfold::core
