// Requests that a browser sends on behalf of a web page are refused and have no
// effect; the same requests without the browser's headers behave as before.

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/api/api_fixture.h"

using namespace api_fixture;

namespace {

const std::string REFUSED = response("403 Forbidden", 50, R"({"ok":false,"error":"拒绝来自网页的请求"})");
const std::string DEEP_THINK_STARTED = response("200 OK", 33, R"({"ok":true,"action":"deep_think"})");

std::string play_with(const std::string& headers) {
    return "POST /api/play/deepthink HTTP/1.1\r\n" + headers + "\r\n";
}

TEST(ApiWebPages, RefusesBrowserRequestsAndAcceptsLocalClients) {
    const struct {
        const char* name;
        std::string request;
        bool refused;
    } cases[] = {
        {"Origin of a page", play_with("Host: 127.0.0.1:9999\r\nOrigin: http://evil.example\r\n"), true},
        {"Origin null", play_with("Origin: null\r\n"), true},
        {"Origin empty, lower-case name", play_with("origin:\r\n"), true},
        {"Origin after other headers", play_with("Host: localhost\r\nAccept: */*\r\nORIGIN: x\r\n"), true},
        {"Host of a rebound name", play_with("Host: evil.example\r\n"), true},
        {"Host of a rebound name with the port", play_with("Host: evil.example:9999\r\n"), true},
        {"Host that only starts with 127.0.0.1", play_with("Host: 127.0.0.1.evil.example\r\n"), true},
        {"Host with a bad port", play_with("Host: localhost:99x\r\n"), true},
        {"empty Host", play_with("Host:\r\n"), true},
        {"second Host header", play_with("Host: localhost\r\nHost: evil.example\r\n"), true},
        {"page-started request without Origin", play_with("Sec-Fetch-Site: cross-site\r\n"), true},
        {"same-site page", play_with("Sec-Fetch-Site: same-site\r\n"), true},
        {"headers cut off by the 4096-byte read",
         "GET /api/play/deepthink" + std::string(4090, '/') + " HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n",
         true},
        {"curl's request", play_with("Host: 127.0.0.1:9999\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n"), false},
        {"Host localhost:9999", play_with("Host: localhost:9999\r\n"), false},
        {"Host LOCALHOST", play_with("Host: LOCALHOST\r\n"), false},
        {"Host 127.0.0.1", play_with("Host: 127.0.0.1\r\n"), false},
        {"Host [::1]:9999", play_with("Host: [::1]:9999\r\n"), false},
        {"no headers at all", "POST /api/play/deepthink", false},
        {"the user's own navigation", play_with("Sec-Fetch-Site: none\r\n"), false},
        {"Origin in the body is not a header", play_with("Content-Length: 9\r\n") + "Origin: x", false},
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
    EXPECT_EQ(ask(loop.port(), "GET /api/status HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n").bytes,
              REFUSED);
    EXPECT_EQ(ask(loop.port(), "GET /api/status HTTP/1.1\r\nHost: localhost:9999\r\n\r\n").bytes,
              response("200 OK", 31, R"({"action":"stand","busy":false})"));
}

}  // namespace
