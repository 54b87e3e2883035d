// libcurl, opened when the first request is made rather than when the
// program starts: runs that fetch nothing (printing the version, a bad
// command line) do not load it and the thirty-odd libraries it needs.
// Module-internal.
#pragma once

#include <curl/curl.h>

#include "core/result.h"

namespace inkfold::net::detail {

// The functions of libcurl that we call, each named as in curl.h without
// its "curl_" prefix.
#define INKFOLD_CURL_FUNCTIONS(X)                                                                             \
  X(global_init) X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_strerror) X(slist_append) \
  X(slist_free_all) X(share_init) X(share_cleanup) X(share_setopt) X(multi_init) X(multi_cleanup)              \
  X(multi_setopt) X(multi_add_handle) X(multi_remove_handle) X(multi_perform) X(multi_poll)                    \
  X(multi_info_read) X(multi_wakeup) X(multi_strerror)

struct CurlApi {
#define INKFOLD_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  INKFOLD_CURL_FUNCTIONS(INKFOLD_CURL_MEMBER)
#undef INKFOLD_CURL_MEMBER
};

// libcurl, opened and globally initialised on the first call (safe from
// many threads at once), the same afterwards. Fails, every time, with
// core::Library's "cannot load libcurl.so.4: ..." when it cannot be opened.
core::Result<const CurlApi*> Curl();

// The library once Curl has succeeded (every curl handle comes from it);
// calling it before is a bug, and the program stops with a message.
const CurlApi& curl();

}  // namespace inkfold::net::detail
