/*
 * Loads the webview library and fills a table of its functions, all or nothing. load_library opens
 * the module, hands it to a Library at once so that it has an owner, then lets resolve_all look up
 * the symbols one by one; the first one lacking ends the load with its name in the error. Callers
 * get either a complete table or an error text. status_name stands apart and needs no loaded
 * library.
 */
#include "settings/webview_library.h"

#include <string>
#include <utility>

#include "common/path_text.h"

namespace settings::webview {

namespace {

// Fn is deduced from the slot, so the cast follows the field's declared type. Nothing checks that
// type against the library: a wrong signature in Api still resolves and fails only when called.
template <class Fn>
bool resolve(void* module, const char* name, Fn& slot) {
    slot = reinterpret_cast<Fn>(module_symbol(module, name));
    return slot != nullptr;
}

// The first function the library lacks, or null when it has them all.
const char* resolve_all(void* module, Api& api) {
    struct Entry {
        const char* name;
        bool (*bind)(void*, const char*, Api&);
    };
// A lambda without captures converts to a plain function pointer, which lets fields of different
// types share one constexpr table.
#define KIRRIN_WEBVIEW_ENTRY(field, name)                                           \
    Entry {                                                                         \
        name, [](void* m, const char* n, Api& a) { return resolve(m, n, a.field); } \
    }
    // A function added to Api needs a row here too; without one its pointer stays null and the
    // load still succeeds.
    static constexpr Entry entries[] = {
        KIRRIN_WEBVIEW_ENTRY(create, "webview_create"),
        KIRRIN_WEBVIEW_ENTRY(destroy, "webview_destroy"),
        KIRRIN_WEBVIEW_ENTRY(run, "webview_run"),
        KIRRIN_WEBVIEW_ENTRY(terminate, "webview_terminate"),
        KIRRIN_WEBVIEW_ENTRY(dispatch, "webview_dispatch"),
        KIRRIN_WEBVIEW_ENTRY(get_window, "webview_get_window"),
        KIRRIN_WEBVIEW_ENTRY(get_native_handle, "webview_get_native_handle"),
        KIRRIN_WEBVIEW_ENTRY(set_title, "webview_set_title"),
        KIRRIN_WEBVIEW_ENTRY(set_size, "webview_set_size"),
        KIRRIN_WEBVIEW_ENTRY(navigate, "webview_navigate"),
        KIRRIN_WEBVIEW_ENTRY(set_html, "webview_set_html"),
        KIRRIN_WEBVIEW_ENTRY(init, "webview_init"),
        KIRRIN_WEBVIEW_ENTRY(eval, "webview_eval"),
        KIRRIN_WEBVIEW_ENTRY(bind, "webview_bind"),
        KIRRIN_WEBVIEW_ENTRY(unbind, "webview_unbind"),
        KIRRIN_WEBVIEW_ENTRY(return_result, "webview_return"),
        KIRRIN_WEBVIEW_ENTRY(version, "webview_version"),
    };
#undef KIRRIN_WEBVIEW_ENTRY
    for (const Entry& entry : entries) {
        if (!entry.bind(module, entry.name, api)) return entry.name;
    }
    return nullptr;
}

}  // namespace

common::Result<Library> load_library(const std::filesystem::path& path) {
    const std::string shown = common::path_text(path);
    common::Result<void*> module = open_module(path);
    if (!module) return common::err("无法加载 " + shown + "：" + module.error());
    Library library(*module);  // unloads it again on the way out of a failure
    if (const char* missing = resolve_all(*module, library.api_)) {
        return common::err(shown + " 缺少函数 " + missing);
    }
    // The pointers in api_ lead into the module, so a copy of Api is usable only while the
    // Library's module stays loaded.
    return library;
}

std::string_view status_name(Status status) {
    switch (status) {
        case 0: return "WEBVIEW_ERROR_OK";
        case 1: return "WEBVIEW_ERROR_DUPLICATE";
        case 2: return "WEBVIEW_ERROR_NOT_FOUND";
        case -1: return "WEBVIEW_ERROR_UNSPECIFIED";
        case -2: return "WEBVIEW_ERROR_INVALID_ARGUMENT";
        case -3: return "WEBVIEW_ERROR_INVALID_STATE";
        case -4: return "WEBVIEW_ERROR_CANCELED";
        case -5: return "WEBVIEW_ERROR_MISSING_DEPENDENCY";
        default: return "unknown status";
    }
}

}  // namespace settings::webview
