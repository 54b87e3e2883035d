/*
 * Opens shared libraries by name and looks up their functions, turning each loader failure into an
 * error that names the library.
 */
#include "core/library.h"

#include <dlfcn.h>

#include "core/format.h"

namespace inkfold::core {

Result<Library> Library::Open(const std::string& name) {
  // RTLD_NOW resolves the library's undefined functions here, so a gap fails the open instead of a
  // later call.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return fail(newError(format("cannot load %s: %s", {name, why != nullptr ? why : "unknown error"})));
  }
  return Library(name, handle);
}

Result<void*> Library::symbol(const char* name) const {
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) return fail(newError(format("cannot load %s: no function %s", {name_, name})));
  return address;
}

}  // namespace inkfold::core
