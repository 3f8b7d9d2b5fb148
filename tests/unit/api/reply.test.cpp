// The texts the control API writes back, without sockets.

#include "kirrin/api_reply.h"

#include <gtest/gtest.h>

#include <string>

#include "kirrin/api_events.h"

using namespace kirrin::api;

namespace {

// Compares the reply texts with the exact bytes a client should read: whole HTTP responses, JSON
// bodies and the parts of an event stream. Each builder is called directly with literal arguments,
// so the tests share no state. A change of key order or spacing fails here even where a JSON
// parser would see no difference.
TEST(ApiReply, ResponsesCountTheBodyInUtf8BytesAndPutExtraHeadersBeforeTheBlankLine) {
    // The body has 9 characters, but 桌 takes three bytes in UTF-8, so the length is 8 + 3 = 11.
    // Counting characters would make a client stop two bytes early.
    EXPECT_EQ(response_text(200, R"({"a":"桌"})"),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 11\r\n"
              "Connection: close\r\n\r\n{\"a\":\"桌\"}");
    EXPECT_EQ(response_text(405, "{}", "Allow: POST\r\n"),
              "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: application/json; charset=utf-8\r\n"
              "Content-Length: 2\r\nConnection: close\r\nAllow: POST\r\n\r\n{}");
    EXPECT_EQ(response_text(503, "").substr(0, 33), "HTTP/1.1 503 Service Unavailable\r");
}

TEST(ApiReply, BodiesAreCompactJsonInTheirKeyOrder) {
    // Names must be escaped inside a data line: a raw line feed would end the line and cut the
    // JSON in two.
    const struct {
        const char* name;
        std::string body;
        std::string expected;
    } cases[] = {
        {"info", info_body("1.4.0"), R"({"name":"kirrin","version":"1.4.0","api":1})"},
        {"info of a version with a quote", info_body("1\"2"), R"({"name":"kirrin","version":"1\"2","api":1})"},
        {"event", event_text({"deep_think", true, false}),
         "data: {\"action\":\"deep_think\",\"busy\":true,\"auto\":false}\n\n"},
        {"event of an escaped name", event_text({"a\\b", false, true}),
         "data: {\"action\":\"a\\\\b\",\"busy\":false,\"auto\":true}\n\n"},
        {"event of a name with a line feed stays one data line", event_text({"a\nb", false, true}),
         "data: {\"action\":\"a\\nb\",\"busy\":false,\"auto\":true}\n\n"},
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

TEST(ApiReply, TheEventStreamHeadHasNoLengthAndAKeepAliveIsAComment) {
    const std::string head(events_head());
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"));
    EXPECT_TRUE(head.ends_with("\r\n\r\n"));
    // The stream stays open for later events, so no length can be stated up front.
    EXPECT_EQ(head.find("Content-Length"), std::string::npos);
    // Clients ignore an event-stream line that starts with a colon, so no event is delivered.
    EXPECT_EQ(keep_alive_text().front(), ':');
    EXPECT_TRUE(std::string(keep_alive_text()).ends_with("\n\n"));
}

}  // namespace
