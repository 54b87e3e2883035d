#include "pipeline/pipeline.h"

#include "core/format.h"
#include "fetch/guard.h"
#include "html/parse.h"

namespace inkfold::pipeline {

const core::Error ErrFetch = core::newError("couldn't fetch the page");
const core::Error ErrLocal = core::newError("local or private address");

namespace {

core::Error notBuilt(std::string_view stage) {
  return core::errorf("internal error: the %s stage is not built yet", {stage});
}

}  // namespace

Pipeline New(bool allowLocal) { return Pipeline{fetch::New(allowLocal)}; }

core::Result<Book> Pipeline::Run(const core::Context& ctx, const url::URL& address, const ExistsFn& exists,
                                 const WarnFn& warn, Output output) const {
  (void)exists, (void)warn, (void)output;
  auto page = fetcher.Fetch(ctx, address);
  if (!page) {
    // A cancellation stays what it is; the command line tests for it first.
    return core::fail(core::errorf("%w: %w", {ErrFetch, page.error()}));
  }
  auto doc = html::parseDocument(page->HTML);
  if (!doc) return core::fail(core::wrap("parsing the page: ", doc.error()));
  return core::fail(notBuilt("article extraction"));
}

core::Result<Book> Run(const core::Context& ctx, const url::URL& address, const ExistsFn& exists, const WarnFn& warn,
                       Output output, Hosts hosts) {
  std::string host = address.Hostname();
  bool local = fetch::IsLocal(ctx, host);
  if (local && hosts != Hosts::AllowLocal) return core::fail(core::errorf("%w: %s", {ErrLocal, host}));
  return New(local).Run(ctx, address, exists, warn, output);
}

}  // namespace inkfold::pipeline
