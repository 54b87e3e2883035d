// Shared libraries opened when first needed instead of at start-up, for the
// large ones that some runs never use (a run that prints its version fetches
// nothing). A library once opened stays for the life of the process, so the
// functions taken from it never dangle.
#pragma once

#include <string>
#include <utility>

#include "core/result.h"

namespace inkfold::core {

class Library {
 public:
  // Opens the library by its file name (a soname such as "libcurl.so.4",
  // looked for as the dynamic linker looks), with every symbol bound now and
  // none made visible to other libraries. Fails with "cannot load %s: %s"
  // (the name, the dynamic linker's text).
  static Result<Library> Open(const std::string& name);

  // The function called name, as a pointer of type F (declare it with
  // decltype of the library's own declaration). Fails with "cannot load %s:
  // no function %s" when the library lacks it.
  template <class F>
  Result<F> Function(const char* name) const {
    INKFOLD_TRY(void* address, symbol(name));
    return reinterpret_cast<F>(address);
  }

 private:
  Library(std::string name, void* handle) : name_(std::move(name)), handle_(handle) {}
  Result<void*> symbol(const char* name) const;

  std::string name_;
  void* handle_;  // never closed: see above
};

}  // namespace inkfold::core

// INKFOLD_LIBRARY_FUNCTION(lib, api, member, symbol);
// Sets api.member to lib's function symbol (typed as its declaration), or
// returns the error from the enclosing function, which returns a Result.
#define INKFOLD_LIBRARY_FUNCTION(lib, api, member, symbol)                                      \
  do {                                                                                         \
    auto inkfoldFunction = (lib).Function<decltype(&::symbol)>(#symbol);                       \
    if (!inkfoldFunction) return ::inkfold::core::fail(std::move(inkfoldFunction).error());    \
    (api).member = *inkfoldFunction;                                                           \
  } while (0)
