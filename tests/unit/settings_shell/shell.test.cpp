// The window's loop with a stand-in for the web-view library: the calls that
// watch the upgrade program are answered later, through the library's dispatch,
// while the window goes on answering others.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "settings/webview_shell.h"
#include "tests/fakes/registry_fakes.h"
#include "tests/unit/settings/settings_fixture.h"

namespace {

namespace webview = settings::webview;
using namespace std::chrono_literals;

// Bounds the waits for what must happen, so that a fault fails the test instead of hanging it.
constexpr auto PATIENCE = 20s;

// The library as the shell sees it: what was bound, answered and dispatched.
// Its functions are plain C functions, so they reach it through one pointer.
struct FakeView {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::pair<webview::BindCallback, void*>> bound;
    std::vector<std::pair<webview::DispatchCallback, void*>> dispatched;  // not yet run
    std::vector<std::pair<std::string, std::string>> returned;            // id, result
    std::thread::id window_thread;
    bool answered_off_the_window_thread = false;
    bool destroyed = false;
    int calls_after_destroy = 0;
    std::function<void(FakeView&)> loop;  // what webview_run does, on the window thread

    // Calls the bound function as the library does, on this thread.
    void call(const std::string& binding, const std::string& id, const std::string& request) {
        const auto [fn, arg] = bound.at(binding);
        fn(id.c_str(), request.c_str(), arg);
    }
    std::vector<std::pair<std::string, std::string>> answers() {
        const std::lock_guard lock(mutex);
        return returned;
    }
    // Waits for a dispatch and runs it here, as the library's loop does.
    bool run_dispatched() {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, PATIENCE, [&] { return !dispatched.empty(); })) return false;
        auto ready = std::exchange(dispatched, {});
        lock.unlock();
        for (const auto& [fn, arg] : ready) fn(this, arg);
        return true;
    }
};

FakeView* VIEW = nullptr;

webview::Api fake_api() {
    webview::Api api;
    api.create = [](int, void*) -> webview::Instance { return VIEW; };
    api.destroy = [](webview::Instance) {
        const std::lock_guard lock(VIEW->mutex);
        VIEW->destroyed = true;
        return webview::OK;
    };
    api.run = [](webview::Instance) {
        VIEW->window_thread = std::this_thread::get_id();
        VIEW->loop(*VIEW);
        return webview::OK;
    };
    api.terminate = [](webview::Instance) { return webview::OK; };
    api.dispatch = [](webview::Instance, webview::DispatchCallback fn, void* arg) {
        const std::lock_guard lock(VIEW->mutex);
        if (VIEW->destroyed) ++VIEW->calls_after_destroy;
        VIEW->dispatched.emplace_back(fn, arg);
        VIEW->changed.notify_all();
        return webview::OK;
    };
    api.get_window = [](webview::Instance) -> void* { return VIEW; };
    api.set_title = [](webview::Instance, const char*) { return webview::OK; };
    api.set_size = [](webview::Instance, int, int, webview::Hint) { return webview::OK; };
    api.set_html = [](webview::Instance, const char*) { return webview::OK; };
    api.init = [](webview::Instance, const char*) { return webview::OK; };
    api.bind = [](webview::Instance, const char* name, webview::BindCallback fn, void* arg) {
        VIEW->bound[name] = {fn, arg};
        return webview::OK;
    };
    api.return_result = [](webview::Instance, const char* id, int, const char* result) {
        const std::lock_guard lock(VIEW->mutex);
        if (VIEW->destroyed) ++VIEW->calls_after_destroy;
        if (std::this_thread::get_id() != VIEW->window_thread) VIEW->answered_off_the_window_thread = true;
        VIEW->returned.emplace_back(id, result);
        return webview::OK;
    };
    return api;
}

// A watch that lasts until the test lets it end (or PATIENCE passes, where the
// window would wait for it), and tells when the thread that watched has ended.
struct HeldWatch {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool entered = false;
    bool ended = false;
    bool thread_ended = false;

    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    bool has_ended() {
        const std::lock_guard lock(mutex);
        return ended;
    }
    bool wait_for_thread_end() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, PATIENCE, [&] { return thread_ended; });
    }
    bool was_entered() {
        const std::lock_guard lock(mutex);
        return entered;
    }
};

HeldWatch* WATCH = nullptr;

// Its destructor runs when the thread that made it ends.
struct ThreadEnd {
    ~ThreadEnd() {
        // Null once the test is over: a watch held on the test's own thread ends with the program.
        if (WATCH == nullptr) return;
        const std::lock_guard lock(WATCH->mutex);
        WATCH->thread_ended = true;
        WATCH->changed.notify_all();
    }
};

void hold_watch() {
    thread_local ThreadEnd marker;
    static_cast<void>(marker);
    std::unique_lock lock(WATCH->mutex);
    WATCH->entered = true;
    WATCH->changed.wait_for(lock, PATIENCE, [] { return WATCH->released; });
    WATCH->ended = true;
}

const std::string INVOKE = "__kirrin_invoke";
const std::string RUN_UPDATE = R"(["run_update",{}])";
const std::string REFUSAL = "升级失败：安装包签名校验失败：签名与发布者公钥不符（已删除临时文件，未启动安装）";

class Shell : public settings_tests::Installation {
protected:
    void SetUp() override {
        Installation::SetUp();
        fakes::registry.keys[u"Software\\Microsoft\\Windows\\CurrentVersion\\Run"];
        write(dir_ / "upgrade.exe", "MZ");
        fakes::processes.watched = {.ended = true,
                                    .exit_code = 1,
                                    .output = "下载安装包 ...\n[错误] " + REFUSAL + "\n"};
        fakes::processes.while_watching = hold_watch;
        VIEW = &view_;
        WATCH = &watch_;
    }
    void TearDown() override {
        // Nothing may still be watching when the fakes go.
        watch_.release();
        if (!watch_.was_entered() || watch_.wait_for_thread_end()) Installation::TearDown();
        VIEW = nullptr;
        WATCH = nullptr;
    }

    FakeView view_;
    HeldWatch watch_;
};

TEST_F(Shell, AnswersTheUpgradeLaterWhileTheWindowGoesOnAnswering) {
    bool answered_at_once = false;
    bool others_answered_meanwhile = false;
    bool dispatched = false;
    view_.loop = [&](FakeView& view) {
        view.call(INVOKE, "1", RUN_UPDATE);
        answered_at_once = !watch_.has_ended() && view.answers().empty();
        view.call(INVOKE, "2", R"(["get_autostart",{}])");
        others_answered_meanwhile = !watch_.has_ended() && view.answers().size() == 1;
        watch_.release();
        dispatched = view.run_dispatched();
    };
    ASSERT_TRUE(settings::shell::run(fake_api()).ok());

    EXPECT_TRUE(answered_at_once) << "the window waited for the watch";
    EXPECT_TRUE(others_answered_meanwhile);
    ASSERT_TRUE(dispatched);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"2", R"({"ok":true,"value":false})"},
        {"1", R"({"ok":true,"value":{"success":false,"message":")" + REFUSAL + R"("}})"},
    };
    EXPECT_EQ(view_.answers(), expected);
    EXPECT_FALSE(view_.answered_off_the_window_thread);
    EXPECT_EQ(fakes::processes.started.size(), 1u);
}

TEST_F(Shell, DropsTheAnswerOfAWatchThatOutlivesTheWindow) {
    view_.loop = [&](FakeView& view) { view.call(INVOKE, "1", RUN_UPDATE); };
    // The window closes while the watch goes on: it neither waits nor breaks.
    ASSERT_TRUE(settings::shell::run(fake_api()).ok());
    EXPECT_FALSE(watch_.has_ended());
    EXPECT_TRUE(view_.destroyed);

    watch_.release();
    ASSERT_TRUE(watch_.wait_for_thread_end());
    const std::lock_guard lock(view_.mutex);
    EXPECT_EQ(view_.calls_after_destroy, 0);
    EXPECT_TRUE(view_.dispatched.empty());
    EXPECT_TRUE(view_.returned.empty());
}

TEST_F(Shell, AnswersOnlyTheCallsThatWatchLater) {
    // Everything else is answered before the call returns, in order.
    const struct {
        std::string request;
        std::string answer;
    } cases[] = {
        {R"(["get_autostart",{}])", R"({"ok":true,"value":false})"},
        {R"(["Run_Update",{}])", R"({"ok":false,"error":"command Run_Update not found"})"},
        {R"(["run_update",{})", R"({"ok":false,"error":"invalid call: EOF while parsing a list at line 1 column 16"})"},
    };
    std::vector<std::pair<std::string, std::string>> answered_in_call;
    view_.loop = [&](FakeView& view) {
        for (const auto& c : cases) {
            view.call(INVOKE, c.request, c.request);
            const auto answers = view.answers();
            answered_in_call.push_back(answers.empty() ? std::pair<std::string, std::string>{} : answers.back());
        }
    };
    ASSERT_TRUE(settings::shell::run(fake_api()).ok());
    ASSERT_EQ(answered_in_call.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(answered_in_call[i], std::pair(cases[i].request, cases[i].answer)) << cases[i].request;
    }
    EXPECT_TRUE(fakes::processes.started.empty());
}

}  // namespace
