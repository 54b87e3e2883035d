// Result<T>: a value or an Error, and the propagation macros.
#pragma once

#include <tl/expected.hpp>

#include "core/error.h"

namespace inkfold::core {

template <class T>
using Result = tl::expected<T, Error>;

// An error result, usable as the return value of any Result<T>.
inline tl::unexpected<Error> fail(Error err) { return tl::unexpected<Error>(std::move(err)); }

// The successful Result<void>.
inline Result<void> ok() { return {}; }

}  // namespace inkfold::core

#define INKFOLD_CONCAT_INNER(a, b) a##b
#define INKFOLD_CONCAT(a, b) INKFOLD_CONCAT_INNER(a, b)

// INKFOLD_TRY(auto page, fetcher.Fetch(ctx, url));
// Declares `page` from the value, or returns the error from the enclosing function.
#define INKFOLD_TRY(decl, expr) INKFOLD_TRY_IMPL(INKFOLD_CONCAT(inkfoldTry_, __LINE__), decl, expr)
#define INKFOLD_TRY_IMPL(tmp, decl, expr)                           \
  auto tmp = (expr);                                                \
  if (!tmp) return ::inkfold::core::fail(std::move(tmp).error()); \
  decl = std::move(tmp).value()

// INKFOLD_TRY_VOID(save(...)); for results without a value.
#define INKFOLD_TRY_VOID(expr)                                                          \
  do {                                                                                  \
    auto inkfoldTryVoid = (expr);                                                       \
    if (!inkfoldTryVoid) return ::inkfold::core::fail(std::move(inkfoldTryVoid).error()); \
  } while (0)
