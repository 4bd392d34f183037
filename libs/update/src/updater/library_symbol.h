#pragma once

#include <dlfcn.h>

namespace talvora::updater {

// Sets `function` to the symbol `name` of a library opened with dlopen;
// false if the library lacks it.
template <class Function>
bool resolve_symbol(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  return function != nullptr;
}

}  // namespace talvora::updater
