/*
 * Wraps a string as a repeatable byte source; copies of the source share one immutable buffer, and
 * a sink failure is returned instead of the count.
 */
#include "core/bytes.h"

#include <memory>

namespace inkfold::core {

ByteSource bytesSource(std::string bytes) {
  auto data = std::make_shared<const std::string>(std::move(bytes));
  return [data](const Sink& sink) -> Result<std::size_t> {
    INKFOLD_TRY_VOID(sink(*data));
    return data->size();
  };
}

}  // namespace inkfold::core
