#pragma once
// The webview library, loaded at run time from a full path and unloaded when
// its owner goes.

#include <filesystem>

#include "common/owner.h"
#include "common/result.h"
#include "settings/webview_api.h"

namespace settings::webview {

// Platform file: the system's loader. Only the full path is searched, so no
// other copy of the library can take its place; its own dependencies are looked
// for beside it first.
common::Result<void*> open_module(const std::filesystem::path& path);
void* module_symbol(void* module, const char* name);
void close_module(void* module);

struct ModuleTraits {
    using Native = void*;
    static Native none() { return nullptr; }
    static bool close(Native module) {
        close_module(module);
        return true;
    }
};

class Library {
public:
    const Api& api() const { return api_; }

private:
    explicit Library(void* module) : module_(module) {}
    friend common::Result<Library> load_library(const std::filesystem::path& path);

    common::Owner<ModuleTraits> module_;
    Api api_{};
};

// The library at path with every function of Api, or "无法加载 {path}：{reason}"
// or "{path} 缺少函数 {name}".
common::Result<Library> load_library(const std::filesystem::path& path);

}  // namespace settings::webview
