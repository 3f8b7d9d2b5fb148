#pragma once
// The C interface of the webview library (libwebview.dll on Windows,
// libwebview-x64.so on Linux), declared here from its public documentation:
// the library is loaded at run time, so nothing is linked against it.

#include <string_view>

namespace settings::webview {

using Instance = void*;  // webview_t

// webview_error_t: 0 is success, negative values are failures, positive ones warnings.
using Status = int;
inline constexpr Status OK = 0;

// webview_hint_t
enum Hint : int { HINT_NONE = 0, HINT_MIN = 1, HINT_MAX = 2, HINT_FIXED = 3 };

// webview_native_handle_kind_t
enum NativeHandleKind : int { UI_WINDOW = 0, UI_WIDGET = 1, BROWSER_CONTROLLER = 2 };

struct VersionNumbers {  // webview_version_t
    unsigned int major;
    unsigned int minor;
    unsigned int patch;
};

struct VersionInfo {  // webview_version_info_t
    VersionNumbers version;
    char version_number[32];
    char pre_release[48];
    char build_metadata[48];
};

// id identifies the call for webview_return; request is the JSON array of the
// script's arguments.
using BindCallback = void (*)(const char* id, const char* request, void* arg);
using DispatchCallback = void (*)(Instance w, void* arg);

extern "C" {
using CreateFn = Instance (*)(int debug, void* window);
using DestroyFn = Status (*)(Instance w);
using RunFn = Status (*)(Instance w);
using TerminateFn = Status (*)(Instance w);
using DispatchFn = Status (*)(Instance w, DispatchCallback fn, void* arg);
using GetWindowFn = void* (*)(Instance w);
using GetNativeHandleFn = void* (*)(Instance w, NativeHandleKind kind);
using SetTitleFn = Status (*)(Instance w, const char* title);
using SetSizeFn = Status (*)(Instance w, int width, int height, Hint hints);
using NavigateFn = Status (*)(Instance w, const char* url);
using SetHtmlFn = Status (*)(Instance w, const char* html);
using InitFn = Status (*)(Instance w, const char* js);
using EvalFn = Status (*)(Instance w, const char* js);
using BindFn = Status (*)(Instance w, const char* name, BindCallback fn, void* arg);
using UnbindFn = Status (*)(Instance w, const char* name);
// result: a JSON value, or the empty text for undefined; status 0 fulfils the
// script's promise, anything else rejects it.
using ReturnFn = Status (*)(Instance w, const char* id, int status, const char* result);
using VersionFn = const VersionInfo* (*)();
}

// The library's functions, all of them resolved.
struct Api {
    CreateFn create = nullptr;
    DestroyFn destroy = nullptr;
    RunFn run = nullptr;
    TerminateFn terminate = nullptr;
    DispatchFn dispatch = nullptr;
    GetWindowFn get_window = nullptr;
    GetNativeHandleFn get_native_handle = nullptr;
    SetTitleFn set_title = nullptr;
    SetSizeFn set_size = nullptr;
    NavigateFn navigate = nullptr;
    SetHtmlFn set_html = nullptr;
    InitFn init = nullptr;
    EvalFn eval = nullptr;
    BindFn bind = nullptr;
    UnbindFn unbind = nullptr;
    ReturnFn return_result = nullptr;
    VersionFn version = nullptr;
};

// The library's name for a status, for error texts.
std::string_view status_name(Status status);

}  // namespace settings::webview
