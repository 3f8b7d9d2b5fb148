#include "settings/webview_shell.h"

#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "settings/characters.h"
#include "settings/webview_bridge.h"
#include "settings/webview_pages.h"
#include "settings/webview_window.h"

namespace settings::shell {

namespace {

// Answers made on threads of their own, waiting for the window thread to hand
// them over, and whether the window is still there to take them. A call may end
// after the window has closed, so each holds this jointly with the window and
// answers only while the window is open.
struct PendingAnswers {
    explicit PendingAnswers(const webview::Api& library) : api(library) {}

    std::mutex mutex;
    const webview::Api api;  // a copy: used only while the window is open
    webview::Instance view = nullptr;
    bool open = true;
    std::vector<std::pair<std::string, std::string>> answers;  // id and answer, for the window thread
};

// Marks the window closed when its loop has ended, before the view goes.
class CloseOnExit {
public:
    explicit CloseOnExit(PendingAnswers& pending) : pending_(pending) {}
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;
    ~CloseOnExit() {
        const std::lock_guard lock(pending_.mutex);
        pending_.open = false;
    }

private:
    PendingAnswers& pending_;
};

struct Shell {
    const webview::Api& api;
    webview::Instance view;
    void* native_window;
    std::shared_ptr<PendingAnswers> pending;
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
    return std::string(call) + " 返回 " + std::to_string(status) + "（" + std::string(webview::status_name(status)) +
           "）";
}

// On the window thread: the answers that have come in since the last time.
void deliver(webview::Instance, void* arg) {
    PendingAnswers& pending = *static_cast<PendingAnswers*>(arg);
    std::vector<std::pair<std::string, std::string>> ready;
    {
        const std::lock_guard lock(pending.mutex);
        // Only this thread closes the window, so it stays open while these are answered.
        if (!pending.open) return;
        ready.swap(pending.answers);
    }
    for (const auto& [id, answer] : ready) pending.api.return_result(pending.view, id.c_str(), 0, answer.c_str());
}

void answer_later(const std::shared_ptr<PendingAnswers>& pending, const std::string& id, const std::string& request) {
    std::string answer = bridge::answer_invoke(request);
    const std::lock_guard lock(pending->mutex);
    if (!pending->open) return;  // nobody is left to see it
    pending->answers.emplace_back(id, std::move(answer));
    // The window keeps its share of these until the view is gone, so the
    // pointer outlives whatever the library still runs.
    pending->api.dispatch(pending->view, deliver, pending.get());
}

void on_invoke(const char* id, const char* request, void* arg) {
    const Shell& shell = *static_cast<Shell*>(arg);
    if (bridge::answers_later(request)) {
        try {
            std::thread(answer_later, shell.pending, std::string(id), std::string(request)).detach();
            return;
        } catch (const std::system_error&) {
            // No thread to be had: answered here, as it was before threads.
        }
    }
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
    KIRRIN_TRY_ASSIGN(const std::string page, pages::document());

    // Made before the view, so that the window's share of it outlives the view.
    const auto pending = std::make_shared<PendingAnswers>(api);
    const webview::Instance view = api.create(0, nullptr);
    if (view == nullptr) return common::err("webview_create 未能创建网页视图");
    const ViewOwner owner(api, view);
    pending->view = view;  // no call is answered later before the loop runs
    const CloseOnExit closing(*pending);

    void* native_window = api.get_window(view);
    if (native_window == nullptr) return common::err("webview_get_window 没有给出窗口");
    Shell shell{api, view, native_window, pending};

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
    if (const std::string opened = opened_package_script(); !opened.empty()) {
        if (const auto s = api.init(view, opened.c_str()); s < 0) return common::err(failed("webview_init", s));
    }
    if (const auto s = api.set_html(view, page.c_str()); s < 0) return common::err(failed("webview_set_html", s));
    if (const auto s = api.run(view); s < 0) return common::err(failed("webview_run", s));
    return {};
}

}  // namespace settings::shell
