// Requests that a browser sends on behalf of a web page are refused over a real
// connection and have no effect; a local client's request is served. The marks
// themselves are tabled in request.test.cpp.

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/api/api_fixture.h"

using namespace api_fixture;

namespace {

const std::string REFUSED = response("403 Forbidden", 50, R"({"ok":false,"error":"拒绝来自网页的请求"})");
const std::string DEEP_THINK_STARTED = response("200 OK", 33, R"({"ok":true,"action":"deep_think"})");

std::string play_with(const std::string& headers) { return "POST /api/play/deepthink HTTP/1.1\r\n" + headers + "\r\n"; }

TEST(ApiWebPages, RefusesBrowserRequestsAndAcceptsLocalClients) {
    const struct {
        const char* name;
        std::string request;
        bool refused;
    } cases[] = {
        {"Origin of a page", play_with("Host: 127.0.0.1:9999\r\nOrigin: http://evil.example\r\n"), true},
        {"Host of a rebound name", play_with("Host: evil.example:9999\r\n"), true},
        {"page-started request without Origin", play_with("Sec-Fetch-Site: cross-site\r\n"), true},
        {"headers cut off by the 4096-byte read",
         "GET /api/play/deepthink" + std::string(4090, '/') + " HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n", true},
        {"curl's request", play_with("Host: 127.0.0.1:9999\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n"), false},
        {"long request whose headers end in the read",
         "GET /api/play/deepthink" + std::string(3000, '/') + " HTTP/1.1\r\nHost: localhost\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLoop loop;
        EXPECT_EQ(ask(loop.port(), c.request).bytes, c.refused ? REFUSED : DEEP_THINK_STARTED);
        loop.wait_passes(1);
        // A refused request never reached the engine: not even automatic mode ended.
        EXPECT_EQ(loop.with_state([](kirrin::PetState& s) { return s.auto_mode; }), c.refused);
    }
}

TEST(ApiWebPages, StatusIsRefusedToPagesToo) {
    ScriptedLoop loop;
    EXPECT_EQ(ask(loop.port(), "GET /api/status HTTP/1.1\r\nHost: evil.example:9999\r\n\r\n").bytes, REFUSED);
    EXPECT_EQ(ask(loop.port(), "GET /api/status HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n").bytes, REFUSED);
    EXPECT_EQ(ask(loop.port(), "GET /api/status HTTP/1.1\r\nHost: localhost:9999\r\n\r\n").bytes,
              response("200 OK", 31, R"({"action":"stand","busy":false})"));
}

}  // namespace
