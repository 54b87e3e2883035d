#include "pipeline/pipeline.h"

#include "core/format.h"

namespace inkfold::pipeline {

const core::Error ErrFetch = core::newError("couldn't fetch the page");
const core::Error ErrLocal = core::newError("local or private address");

core::Result<Book> Run(const core::Context& ctx, const url::URL& address, const ExistsFn& exists, const WarnFn& warn,
                       Output output, Hosts hosts) {
  (void)address, (void)exists, (void)warn, (void)output, (void)hosts;
  INKFOLD_TRY_VOID(ctx.Err());
  // The stages are wired in as they are built; until then say which is missing.
  return core::fail(core::errorf("internal error: the %s stage is not built yet", {"page fetch"}));
}

}  // namespace inkfold::pipeline
