// The byte source shape shared by the book and the saver: a source writes all
// of its bytes into a sink in one call and reports how many it wrote.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace inkfold::core {

// Takes the next bytes; fails when they cannot be stored.
using Sink = std::function<Result<void>(std::string_view bytes)>;

// Writes everything into the sink; returns the count written or the first failure.
using ByteSource = std::function<Result<std::size_t>(const Sink& sink)>;

// A source over bytes it owns.
ByteSource bytesSource(std::string bytes);

}  // namespace inkfold::core
