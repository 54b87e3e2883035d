// Name resolution that a stopped context can end, and the resolver seam the
// client and the address guard share (tests pass their own to send no query).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/result.h"

namespace inkfold::net {

// A failed name lookup: name is what was looked up.
class ResolveError : public core::ErrorNode {
 public:
  ResolveError(std::string name, std::string message, std::vector<core::Error> causes = {})
      : ErrorNode(std::move(message), std::move(causes)), name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Numeric addresses (text, IPv6 without brackets) of a host name.
using Resolver = std::function<core::Result<std::vector<std::string>>(const core::Context&, const std::string& host)>;

// The system resolver for IPv4 and IPv6. Fails with a ResolveError ("lookup
// <host>: <reason>") when the name has no address, or with core::Canceled when
// ctx stops first; the lookup then finishes in the background and is dropped.
core::Result<std::vector<std::string>> lookupHost(const core::Context& ctx, const std::string& host);

}  // namespace inkfold::net
