#include "settings/webview_shell.h"

#include <memory>
#include <string>

#include "settings/webview_bridge.h"
#include "settings/webview_pages.h"
#include "settings/webview_window.h"

namespace settings::shell {

namespace {

struct Shell {
    const webview::Api& api;
    webview::Instance view;
    void* native_window;
};

class ViewOwner {
public:
    ViewOwner(const webview::Api& api, webview::Instance view) : api_(api), view_(view) {}
    ViewOwner(const ViewOwner&) = delete;
    ViewOwner& operator=(const ViewOwner&) = delete;
    ~ViewOwner() { api_.destroy(view_); }

private:
    const webview::Api& api_;
    webview::Instance view_;
};

std::string failed(const char* call, webview::Status status) {
    return std::string(call) + " 返回 " + std::to_string(status) + "（" + std::string(webview::status_name(status)) + "）";
}

void on_invoke(const char* id, const char* request, void* arg) {
    const Shell& shell = *static_cast<Shell*>(arg);
    // Commands run here, one at a time, as the library hands the calls over.
    const std::string answer = bridge::answer_invoke(request);
    shell.api.return_result(shell.view, id, 0, answer.c_str());
}

void on_window(const char* id, const char* request, void* arg) {
    const Shell& shell = *static_cast<Shell*>(arg);
    const std::optional<bridge::WindowOp> op = bridge::window_op(request);
    // Answered first: closing ends the loop, after which nothing is answered.
    shell.api.return_result(shell.view, id, 0, "");
    if (!op) return;
    switch (*op) {
        case bridge::WindowOp::minimize: window::minimize(shell.native_window); break;
        case bridge::WindowOp::close: shell.api.terminate(shell.view); break;
        case bridge::WindowOp::start_dragging: window::start_dragging(shell.native_window); break;
        case bridge::WindowOp::toggle_maximize: window::toggle_maximize(shell.native_window); break;
    }
}

}  // namespace

common::Result<void> run(const webview::Api& api) {
    common::Result<std::string> page = pages::document();
    if (!page) return common::err(page.error());

    const webview::Instance view = api.create(0, nullptr);
    if (view == nullptr) return common::err("webview_create 未能创建网页视图");
    const ViewOwner owner(api, view);

    void* native_window = api.get_window(view);
    if (native_window == nullptr) return common::err("webview_get_window 没有给出窗口");
    Shell shell{api, view, native_window};

    window::prepare(native_window);
    if (const auto s = api.set_title(view, TITLE); s < 0) return common::err(failed("webview_set_title", s));
    // Fixed: a frameless window offers no edge to resize it by.
    if (const auto s = api.set_size(view, WIDTH, HEIGHT, webview::HINT_FIXED); s < 0) {
        return common::err(failed("webview_set_size", s));
    }
    window::finish(native_window);

    const std::string invoke_name(bridge::INVOKE_BINDING);
    const std::string window_name(bridge::WINDOW_BINDING);
    if (const auto s = api.bind(view, invoke_name.c_str(), on_invoke, &shell); s < 0) {
        return common::err(failed("webview_bind", s));
    }
    if (const auto s = api.bind(view, window_name.c_str(), on_window, &shell); s < 0) {
        return common::err(failed("webview_bind", s));
    }
    const std::string init(bridge::init_script());
    if (const auto s = api.init(view, init.c_str()); s < 0) return common::err(failed("webview_init", s));
    if (const auto s = api.set_html(view, page->c_str()); s < 0) return common::err(failed("webview_set_html", s));
    if (const auto s = api.run(view); s < 0) return common::err(failed("webview_run", s));
    return {};
}

}  // namespace settings::shell
