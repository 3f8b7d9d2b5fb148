// The server's answers, byte for byte, over real loopback connections: the
// reply for each kind of path, the read time-out, and connections that go.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/unit/api/api_fixture.h"

using namespace api_fixture;
using namespace std::chrono_literals;

namespace {

// Checks the HTTP answers as whole byte strings, so that status line, headers, body length and
// body are all covered at once. A test starts a ScriptedLoop, sends raw request text to its port
// with ask, and compares the Reply's bytes, its closing and, where timing matters, how long it
// took. Tests that set the pet's state go through with_state, then wait a pass before asking. The
// last tests cover split, silent, half-closed and simultaneous connections.
const std::string STATUS_STAND = response("200 OK", 31, R"({"action":"stand","busy":false})");
// The length counts UTF-8 bytes, not characters: a Chinese character or full-width sign takes
// three.
const std::string UNKNOWN = response(
    "404 Not Found", 131,
    R"({"ok":false,"error":"未知接口，支持 /api/status、/api/play/<event>、/api/events、/api/actions、/api/auto 与 /api/info"})");

TEST(ApiHttp, AnswersEachKindOfPathByteForByte) {
    // Lengths are those of the escaped body: a"b\c is five characters but seven once escaped, and
    // 21 + 15 + 7 + 2 makes 45. The control character is joined to "b" with + because "\x01b" in
    // one literal would be read as the single byte 0x1b. The last answer is no raw string, so that
    // \xef\xbf\xbd stands for three bytes.
    const struct {
        const char* name;
        std::string request;
        std::string expected;
    } cases[] = {
        {"GET status", "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:9999\r\n\r\n", STATUS_STAND},
        {"single word", "GET\r\n\r\n", UNKNOWN},
        {"slashes trimmed around the name", "POST /api/play//goleft// HTTP/1.1\r\n\r\n",
         response("200 OK", 30, R"({"ok":true,"action":"go_left"})")},
        {"quote and backslash escaped", "GET /api/play/a\"b\\c HTTP/1.1\r\n\r\n",
         response("409 Conflict", 45, R"({"ok":false,"error":"未知事件：a\"b\\c"})")},
        {"control character escaped", std::string("GET /api/play/a\x01") + "b HTTP/1.1\r\n\r\n",
         response("409 Conflict", 46, R"({"ok":false,"error":"未知事件：a\u0001b"})")},
        {"invalid UTF-8 becomes U+FFFD", "GET /api/play/\xff HTTP/1.1\r\n\r\n",
         response("409 Conflict", 41, "{\"ok\":false,\"error\":\"未知事件：\xef\xbf\xbd\"}")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new loop for each case, as a play request changes the state that the next answer would
        // depend on.
        ScriptedLoop loop;
        const Reply reply = ask(loop.port(), c.request);
        EXPECT_EQ(reply.bytes, c.expected);
        EXPECT_TRUE(reply.closed);
    }
}

TEST(ApiHttp, RefusalNamesTheRequiredActionWithItsUtf8Length) {
    ScriptedLoop loop;
    loop.with_state([](kirrin::PetState& s) { s.current = "work"; });
    loop.wait_passes(1);
    EXPECT_EQ(ask(loop.port(), "GET /api/play/goleft HTTP/1.1\r\n\r\n").bytes,
              response("409 Conflict", 87,
                       R"({"ok":false,"error":"当前动作「work」不允许 goleft（需处于「stand」）"})"));
}

TEST(ApiHttp, OneShotReportsBusyAndRefusesFurtherRequests) {
    ScriptedLoop loop;
    EXPECT_EQ(ask(loop.port(), "POST /api/play/deepthink HTTP/1.1\r\n\r\n").bytes,
              response("200 OK", 33, R"({"ok":true,"action":"deep_think"})"));
    loop.wait_passes(1);  // publication follows the serving pass
    EXPECT_EQ(ask(loop.port(), "GET /api/status HTTP/1.1\r\n\r\n").bytes,
              response("200 OK", 35, R"({"action":"deep_think","busy":true})"));
    EXPECT_EQ(ask(loop.port(), "GET /api/play/goleft HTTP/1.1\r\n\r\n").bytes,
              response("409 Conflict", 63, R"({"ok":false,"error":"当前动作「deep_think」尚未播完"})"));
    // Back on a looping action, busy is false again.
    loop.with_state([](kirrin::PetState& s) { s.current = "work"; });
    loop.wait_passes(1);
    EXPECT_EQ(ask(loop.port(), "GET /api/action HTTP/1.1\r\n\r\n").bytes,
              response("200 OK", 30, R"({"action":"work","busy":false})"));
}

TEST(ApiHttp, StatusEscapesTheActionName) {
    kirrin::Mappings m = pet_mappings();
    // Nine characters here become twelve in the answer, since both quotes and the backslash gain a
    // backslash; that gives the 38 bytes.
    m.root_action = "say \"hi\"\\";
    m.actions.emplace(m.root_action, loops());
    ScriptedLoop loop(m);
    EXPECT_EQ(ask(loop.port(), "GET /api/status HTTP/1.1\r\n\r\n").bytes,
              response("200 OK", 38, R"({"action":"say \"hi\"\\","busy":false})"));
}

// Bytes that the one read left unread must not turn the close into a reset,
// which may destroy the answer before the client has read it.
TEST(ApiHttp, AClientThatSendsMoreThanTheFirstReadGetsTheWholeAnswerAndACleanEnd) {
    const std::string web_page_refusal = response("403 Forbidden", 50, R"({"ok":false,"error":"拒绝来自网页的请求"})");
    // The second case expects a 403 although nothing in it names a web page: its header does not
    // end within the one read. The other two are judged by their complete headers, and their
    // bodies are ignored.
    const struct {
        const char* name;
        std::string request;
        std::string expected;
    } cases[] = {
        {"a body after a status request",
         "GET /api/status HTTP/1.1\r\nContent-Length: 50000\r\n\r\n" + std::string(50'000, 'b'), STATUS_STAND},
        {"a header longer than the read", "GET /api/status HTTP/1.1\r\nX-Long: " + std::string(6000, 'h') + "\r\n\r\n",
         web_page_refusal},
        {"a body after an action request", "POST /api/play/deepthink HTTP/1.1\r\n\r\n" + std::string(20'000, 'b'),
         response("200 OK", 33, R"({"ok":true,"action":"deep_think"})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLoop loop;
        const Reply reply = ask(loop.port(), c.request);
        EXPECT_EQ(reply.bytes, c.expected);
        EXPECT_TRUE(reply.closed);
        EXPECT_FALSE(reply.reset);
    }
}

TEST(ApiHttp, OnlyTheFirstReadCounts) {
    ScriptedLoop loop;
    // The first piece is the lone word GET, so the answer is the one for "GET\r\n\r\n", though a
    // valid path follows.
    const Reply reply = ask(loop.port(), {"GET", " /api/status HTTP/1.1\r\n\r\n"}, 1s);
    EXPECT_EQ(reply.bytes, UNKNOWN);
}

TEST(ApiHttp, SilenceIsClosedAfterThreeSecondsWithoutAnswer) {
    ScriptedLoop loop;
    const Reply reply = ask(loop.port(), std::vector<std::string>{});
    EXPECT_EQ(reply.bytes, "");
    EXPECT_TRUE(reply.closed);
    // The lower bound leaves 100 ms for clock differences; the upper one leaves room for a slow
    // machine.
    EXPECT_GE(reply.took, 2900ms);
    EXPECT_LT(reply.took, 6s);
}

TEST(ApiHttp, PeerClosingFirstGetsNoAnswer) {
    ScriptedLoop loop;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(loop.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::shutdown(fd, SHUT_WR);
    char byte = 0;
    const auto began = std::chrono::steady_clock::now();
    // Zero means an orderly end of stream. An answer would give 1 and a reset -1, so both would
    // fail here.
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);  // at once, not after the read time-out
    ::close(fd);
}

TEST(ApiHttp, ConcurrentRequestsAreServedOneAtATime) {
    ScriptedLoop loop;
    constexpr int clients = 24;
    std::vector<std::string> replies(clients);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // its own element of a vector that is not resized, so no lock is needed.
        threads.emplace_back([&, i] { replies[i] = ask(loop.port(), "GET /api/play/deepthink\r\n\r\n").bytes; });
    }
    for (std::thread& t : threads) t.join();
    int started = 0, refused = 0;
    for (const std::string& r : replies) {
        if (r == response("200 OK", 33, R"({"ok":true,"action":"deep_think"})")) ++started;
        if (r == response("409 Conflict", 63, R"({"ok":false,"error":"当前动作「deep_think」尚未播完"})")) ++refused;
    }
    EXPECT_EQ(started, 1);
    // With one started and 23 refused, all 24 replies are accounted for; a time-out or a broken
    // reply would match neither text and leave the sum short.
    EXPECT_EQ(refused, clients - 1);
}

}  // namespace
