// The texts the control API writes back, without sockets.

#include "kirrin/api_reply.h"

#include <gtest/gtest.h>

#include <string>

using namespace kirrin::api;

namespace {

// Extra headers bring their own line end, as "Allow: POST\r\n" does, and land after Connection:
// close.
TEST(ApiReply, ResponsesCountTheBodyInUtf8BytesAndPutExtraHeadersBeforeTheBlankLine) {
    // The body has 9 characters but 11 bytes, because 桌 takes three in UTF-8.
    EXPECT_EQ(response_text(200, R"({"a":"桌"})"),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 11\r\n"
              "Connection: close\r\n\r\n{\"a\":\"桌\"}");
    EXPECT_EQ(response_text(405, "{}", "Allow: POST\r\n"),
              "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: application/json; charset=utf-8\r\n"
              "Content-Length: 2\r\nConnection: close\r\nAllow: POST\r\n\r\n{}");
    // The first 33 characters are the status line up to its carriage return, so this row checks
    // the reason phrase alone.
    EXPECT_EQ(response_text(503, "").substr(0, 33), "HTTP/1.1 503 Service Unavailable\r");
}

// An empty error text is written as null, not as "", and a quote inside a version is escaped. The
// comparison is of whole strings, so a changed key order or an added space fails.
TEST(ApiReply, BodiesAreCompactJsonInTheirKeyOrder) {
    const struct {
        const char* name;
        std::string body;
        std::string expected;
    } cases[] = {
        {"info", info_body("1.4.0"), R"({"name":"kirrin","version":"1.4.0","api":1})"},
        {"info of a version with a quote", info_body("1\"2"), R"({"name":"kirrin","version":"1\"2","api":1})"},
        {"actions",
         actions_body({{"goleft", "go_left", true, true, ""},
                       {"endwork", "end_work", false, false, "mappings.json 未定义动作：end_work"}}),
         R"({"actions":[{"event":"goleft","action":"go_left","defined":true,"accepted":true,"error":null},)"
         R"({"event":"endwork","action":"end_work","defined":false,"accepted":false,)"
         R"("error":"mappings.json 未定义动作：end_work"}]})"},
        {"no actions", actions_body({}), R"({"actions":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.body, c.expected);
    }
}

// Chunk sizes are lower-case hexadecimal byte counts: 15 gives f, 16 gives 10, 255 gives ff and
// 4096 gives 1000.
TEST(ApiReply, TheEventStreamIsChunkedOneChunkAPiece) {
    EXPECT_EQ(events_head(),
              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
              "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    const struct {
        std::string bytes;
        std::string expected;
    } chunks[] = {
        {"a", "1\r\na\r\n"},
        {std::string(15, 'x'), "f\r\n" + std::string(15, 'x') + "\r\n"},
        {std::string(16, 'x'), "10\r\n" + std::string(16, 'x') + "\r\n"},
        {std::string(4096, 'x'), "1000\r\n" + std::string(4096, 'x') + "\r\n"},
        {std::string(255, 'x'), "ff\r\n" + std::string(255, 'x') + "\r\n"},
    };
    for (const auto& c : chunks) {
        SCOPED_TRACE(c.bytes.size());
        EXPECT_EQ(chunk(c.bytes), c.expected);
    }
    // Event streams give the retry delay in milliseconds, so this asks clients to wait one second
    // before they reconnect.
    EXPECT_EQ(retry_text(), "retry: 1000\n\n");
    // A line that starts with a colon is a comment in an event stream, so clients ignore it.
    EXPECT_EQ(keep_alive_text(), ": keep-alive\n\n");
}

}  // namespace
