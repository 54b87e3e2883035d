/*
 * Loads libcurl at run time, once, and serves its function table through two accessors: Curl()
 * returns a load failure to the caller, while curl() aborts on one and so belongs after a
 * successful Curl().
 */
#include "net/curl_api.h"

#include <cstdio>
#include <cstdlib>

#include "core/library.h"

namespace inkfold::net::detail {

namespace {

// The soname of the ABI that curl.h describes.
constexpr const char* kLibcurl = "libcurl.so.4";

core::Result<CurlApi> open() {
  INKFOLD_TRY(core::Library lib, core::Library::Open(kLibcurl));
  CurlApi api;
#define INKFOLD_CURL_LOAD(name) INKFOLD_LIBRARY_FUNCTION(lib, api, name, curl_##name);
  INKFOLD_CURL_FUNCTIONS(INKFOLD_CURL_LOAD)
#undef INKFOLD_CURL_LOAD
  api.global_init(CURL_GLOBAL_DEFAULT);
  return api;
}

const core::Result<CurlApi>& loaded() {
  // Initialised once even when threads race, global_init included; a failed load is kept too and
  // not tried again.
  static const core::Result<CurlApi> api = open();
  return api;
}

}  // namespace

core::Result<const CurlApi*> Curl() {
  const core::Result<CurlApi>& api = loaded();
  if (!api) return core::fail(api.error());
  return &*api;
}

const CurlApi& curl() {
  const core::Result<CurlApi>& api = loaded();
  if (!api) {
    std::fprintf(stderr, "inkfold: libcurl used before it was loaded: %s\n", api.error().message().c_str());
    std::abort();
  }
  return *api;
}

}  // namespace inkfold::net::detail
