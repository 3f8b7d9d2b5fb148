// Host build: the Linux library of the same interface, for the development shell.
#include <dlfcn.h>

#include "settings/webview_library.h"

namespace settings::webview {

common::Result<void*> open_module(const std::filesystem::path& path) {
    // RTLD_LOCAL: its symbols, and GTK's, stay out of the program's own namespace.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        return common::err(why != nullptr ? why : "dlopen failed");
    }
    return module;
}

void* module_symbol(void* module, const char* name) { return dlsym(module, name); }

void close_module(void* module) { dlclose(module); }

}  // namespace settings::webview
