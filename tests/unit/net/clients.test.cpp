// The three HTTP clients over a scripted WinHTTP: the calls each makes and in
// which order, what each failing call becomes, how each reads the body.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/http.h"
#include "kirrin/net.h"
#include "settings/net.h"
#include "tests/fakes/common_fakes.h"
#include "tests/fakes/http_fakes.h"
#include "upgrade/upgrade.h"

namespace {

using common::http::Step;
using Calls = std::vector<std::string>;

// One client's answer in one shape.
struct Got {
    // A failed answer keeps status 0 and an empty body, because got_from fills those two on
    // success alone.
    bool ok = false;
    std::uint32_t status = 0;  // the upgrade client gives none
    std::string body;
    std::string error;
};

// Brings the clients' result types into one shape, so a single loop can test all three. error() is
// read on failure and the value on success. The requires test picks the branch at compile time: a
// value with a status member is copied field by field, and any other value is taken as the body
// itself.
template <class R>
Got got_from(const R& r) {
    Got g;
    g.ok = r.ok();
    if (!g.ok) {
        g.error = r.error();
    } else if constexpr (requires { r->status; }) {
        g.status = r->status;
        g.body = r->body;
    } else {
        // The upgrade client succeeds on status 200 alone, as
        // UpgradeTakesOnlyStatus200AndThenReadsNoBody checks, so a successful body without a
        // status can be given 200. Tests can then compare the status of all three clients.
        g.status = 200;
        g.body = *r;
    }
    return g;
}

// The three wrappers hide the differing return types behind one signature, which lets the clients
// stand side by side in the table below.
Got pet_get(std::string_view url) { return got_from(kirrin::http_get(url)); }
Got settings_get(std::string_view url) { return got_from(settings::get(url)); }
Got upgrade_get(std::string_view url) { return got_from(upgrade::http_get(url)); }

struct Client {
    const char* name;
    std::function<Got(std::string_view)> get;
};

// The order is part of the tests: they keep their expected texts in arrays in this order and read
// them by the same index, treat index 0 as the pet, and take the first two as the clients that
// pass any status on. A new client or a new order means changing those arrays too.
const Client clients[] = {{"kirrin", pet_get}, {"settings", settings_get}, {"upgrade", upgrade_get}};

// Starts each test from a fresh scripted exchange with no system texts, and fails any test that
// ends with a handle open. The module texts are not cleared here, so a test that sets them has to
// clear them itself.
class Clients : public ::testing::Test {
protected:
    void SetUp() override {
        fakes::reset_http();
        fakes::system_messages.clear();
    }
    void TearDown() override { EXPECT_EQ(fakes::http.open_handles, 0) << "a handle was left open"; }
};

// The full tail of an exchange that got as far as a request: handles are closed in the reverse of
// the order in which they were opened.
const Calls closing = {"close request", "close connection", "close session"};

// Takes the first list by value so that it can be extended and returned while the shared lists,
// such as closing, stay as they are.
Calls concat(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Compares the whole call log, so an added, missing or moved call fails as well as a wrong
// argument. The pet cracks the URL before it opens a session; the other two open the session and
// set its timeouts first. From connect onwards the three logs are the same.
TEST_F(Clients, EachMakesItsCallsInItsOrder) {
    fakes::http.body = {{"ok"}};
    const Calls exchange = {"connect example.test:8080", "open_request GET /api/x", "send -", "receive",
                            "query_status"};
    // The two bytes of "ok" are announced, read with a request for exactly 2, and then the clients
    // ask once more. That second query finds nothing left, which is how the end of the body is
    // recognised.
    const Calls chunked_body = {"query_data_available", "read_data 2", "query_data_available"};

    EXPECT_TRUE(pet_get("http://example.test:8080/api/x").ok);
    EXPECT_EQ(fakes::http.calls, concat(concat(concat({"crack_url", "open_session kirrin/1.0", "set_timeouts 3000",
                                                       "set_response_timeout 3000"},
                                                      exchange),
                                               chunked_body),
                                        closing));

    // The log has to start empty again, since the next comparison covers all of it and not just
    // its end.
    fakes::reset_http();
    fakes::http.body = {{"ok"}};
    EXPECT_TRUE(settings_get("http://example.test:8080/api/x").ok);
    EXPECT_EQ(fakes::http.calls, concat(concat(concat({"open_session kirrin-settings/1.0", "set_timeouts 5000",
                                                       "set_response_timeout 5000", "crack_url"},
                                                      exchange),
                                               chunked_body),
                                        closing));

    fakes::reset_http();
    fakes::http.body = {{"ok"}};
    EXPECT_TRUE(upgrade_get("http://example.test:8080/api/x").ok);
    EXPECT_EQ(fakes::http.calls, concat(concat(concat({"open_session kirrin-upgrade/1.0", "set_timeouts 10000",
                                                       "set_response_timeout 10000", "crack_url"},
                                                      exchange),
                                               chunked_body),
                                        closing));
}

// What each failing call becomes, and that exactly what was opened is closed,
// newest first.
TEST_F(Clients, WordEveryFailingCallTheirOwnWay) {
    const std::string url = "http://example.test/api/x";
    // 12029: cannot connect; the fake system has no text for it, as under Wine.
    const std::string sys = "0x80072EFD";
    // One row per failing step, with the text of each client. The upgrade client's text carries
    // the error, as a plain number for the three WinHttp calls named in it and in hexadecimal form
    // for the other steps; the pet and settings texts carry no code at all.
    struct Case {
        Step step;
        const char* pet;
        const char* settings;
        std::string upgrade;
        Calls closed;  // after the failing call
    } cases[] = {
        {Step::open_session, "WinHttpOpen 失败", "WinHttpOpen 失败", "WinHttpOpen 失败（错误码 12029）", {}},
        {Step::crack_url,
         "URL 解析失败（仅支持 http/https 绝对地址）：http://example.test/api/x",
         "URL 无法解析: http://example.test/api/x",
         "URL 解析失败（http://example.test/api/x）：" + sys,
         {"close session"}},
        {Step::connect,
         "连接服务器失败：http://example.test/api/x",
         "无法连接服务器（http://example.test/api/x）",
         "WinHttpConnect 失败（错误码 12029）",
         {"close session"}},
        {Step::open_request,
         "创建请求失败",
         "WinHttpOpenRequest 失败",
         "WinHttpOpenRequest 失败（错误码 12029）",
         {"close connection", "close session"}},
        {Step::send, "发送请求失败（网络不可达或超时）", "发送请求失败（网络不可达）", "发送请求失败：" + sys, closing},
        {Step::receive, "接收响应失败（网络不可达或超时）", "接收响应失败（超时）", "接收响应失败：" + sys, closing},
        {Step::query_status, "读取响应状态码失败", "读取状态码失败", "读取响应状态码失败：" + sys, closing},
    };
    for (const auto& c : cases) {
        const std::string expected[] = {c.pet, c.settings, c.upgrade};
        for (std::size_t i = 0; i < std::size(clients); ++i) {
            SCOPED_TRACE(std::string(clients[i].name) + " failing at step " + std::to_string(static_cast<int>(c.step)));
            fakes::reset_http();
            // Makes the call of this step fail with that code. The steps before it succeed, so the
            // handles open at that moment depend on the step: none for open_session, the session
            // for connect, session and connection for open_request.
            fakes::http.fail[c.step] = 12029;
            const Got g = clients[i].get(url);
            EXPECT_FALSE(g.ok);
            EXPECT_EQ(g.error, expected[i]);
            const Calls& calls = fakes::http.calls;
            if (c.step == Step::crack_url && i == 0) {
                // The pet cracks the URL before it opens anything.
                EXPECT_EQ(calls, Calls{"crack_url"});
                continue;
            }
            // Must stop the test when the log is too short, because the iterator arithmetic below
            // would otherwise reach before the start of the vector.
            ASSERT_GE(calls.size(), c.closed.size());
            // Compares just the end of the log. For open_session the expected end is empty and
            // matches any log, so there the handle count on the next line does the checking.
            EXPECT_EQ(Calls(calls.end() - static_cast<std::ptrdiff_t>(c.closed.size()), calls.end()), c.closed);
            // Checked on every turn of the loop, since TearDown sees no more than the state after
            // the last client and step.
            EXPECT_EQ(fakes::http.open_handles, 0);
        }
    }
}

// A system text is looked up by the HRESULT form of the code: 12002 is 0x2EE2, which with
// 0x80070000 gives 0x80072EE2. The line end that closes the system's text is cut off before the
// code is added in brackets.
TEST_F(Clients, WriteSystemErrorsWithTheSystemsWords) {
    fakes::system_messages[0x80072EE2] = "The operation timed out\r\n";
    fakes::http.fail[Step::receive] = 12002;
    EXPECT_EQ(upgrade_get("http://example.test/x").error, "接收响应失败：The operation timed out (0x80072EE2)");
}

// Windows keeps WinHTTP's texts in winhttp.dll's message table, not in its own.
TEST_F(Clients, WriteWinHttpCodesWithWinhttpDllsWords) {
    // Here the key is the module and the plain WinHTTP code, not the HRESULT form used for the
    // system's texts. The entries outlive the resets in the loop below, so they are set once. One
    // text ends in a line break, to show that it is trimmed here too.
    fakes::module_messages = {{{"winhttp.dll", 12175}, "A security error occurred\r\n"},
                              {{"winhttp.dll", 12156}, "The HTTP redirect request failed"},
                              {{"winhttp.dll", 12018}, "The type of handle supplied is incorrect"}};
    const struct {
        Step step;
        std::uint32_t code;
        std::string upgrade;
    } cases[] = {
        {Step::crack_url, 12156,
         "URL 解析失败（http://example.test/x）：The HTTP redirect request failed (0x80072F7C)"},
        {Step::send, 12175, "发送请求失败：A security error occurred (0x80072F8F)"},
        {Step::receive, 12156, "接收响应失败：The HTTP redirect request failed (0x80072F7C)"},
        {Step::query_status, 12175, "读取响应状态码失败：A security error occurred (0x80072F8F)"},
        {Step::send, 12157, "发送请求失败：0x80072F7D"},  // no text anywhere: the bare code
    };
    // The message shows the HRESULT form even though the text was found by the plain code: 12175
    // is 0x2F8F and is written as 0x80072F8F.
    for (const auto& c : cases) {
        fakes::reset_http();
        fakes::http.fail[c.step] = c.code;
        EXPECT_EQ(upgrade_get("http://example.test/x").error, c.upgrade);
    }
    fakes::reset_http();
    // The second chunk fails when it is read. The fake reports 12030 for that, hence the text
    // registered under this number and 0x80072EFE in the message. The three bytes already read do
    // not rescue the request.
    fakes::http.body = {{"cut"}, {"", std::nullopt, true}};
    fakes::module_messages[{"winhttp.dll", 12030}] = "The connection with the server was terminated abnormally";
    EXPECT_EQ(upgrade_get("http://example.test/x").error,
              "读取响应数据失败：The connection with the server was terminated abnormally (0x80072EFE)");

    fakes::reset_http();
    fakes::http.fail[Step::set_timeouts] = 12018;
    // For the seven steps of the earlier table the settings client uses fixed words without a
    // code, but a failure to set timeouts is reported with the looked-up text and the code.
    EXPECT_EQ(settings_get("http://example.test/x").error,
              "WinHttpSetTimeouts 失败：The type of handle supplied is incorrect (0x80072EF2)");
    // Neither the fixture nor reset_http drops these texts. Left in place, the one for 12018 would
    // turn up in the later timeout test of the same process, which expects the bare code.
    fakes::module_messages.clear();
}

// A version answer is a few hundred bytes: past the limit, reading stops and
// the request fails, however much the server announces or sends.
TEST_F(Clients, AnswersPastTheLimitFail) {
    // Taken from the shared header and not written out as a number, so bodies and expected texts
    // follow when the limit changes.
    const std::uint64_t limit = common::http::answer_limit;
    const std::string limit_text = std::to_string(limit);
    const std::string whole(limit, 'v');
    const std::string errors[] = {"服务器响应过大（超过 " + limit_text + " 字节）",
                                  "服务器响应过大（超过 " + limit_text + " 字节）",
                                  "响应数据超过 " + limit_text + " 字节的上限"};
    for (std::size_t i = 0; i < std::size(clients); ++i) {
        SCOPED_TRACE(clients[i].name);
        fakes::reset_http();
        // Split in two so that the sum is measured and not a single chunk: 1,000 bytes and then
        // the rest come to exactly the limit, which is still accepted.
        fakes::http.body = {{whole.substr(0, 1000)}, {whole.substr(1000)}};
        const Got at_limit = clients[i].get("http://example.test/x");
        ASSERT_TRUE(at_limit.ok) << at_limit.error;
        EXPECT_EQ(at_limit.body.size(), limit);

        // One byte more, then a chunk that announces 4 GiB: nothing is asked past the limit's next byte.
        fakes::reset_http();
        fakes::http.body = {{whole}, {"x"}, {std::string(100, 'y'), 0xFFFFFFFF}};
        const Got past = clients[i].get("http://example.test/x");
        EXPECT_FALSE(past.ok);
        EXPECT_EQ(past.error, errors[i]);
        std::uint64_t asked = 0;
        for (const auto& call : fakes::http.calls) {
            // Keeps the largest size asked for in a single read. The prefix "read_data " is ten
            // characters long, so the number starts at position 10.
            if (call.rfind("read_data ", 0) == 0) asked = std::max<std::uint64_t>(asked, std::stoull(call.substr(10)));
        }
        // One byte beyond the limit may be asked for, as it is what tells a body that ends at the
        // limit from one that goes on. The huge announced size must never become the size of a
        // read.
        EXPECT_LE(asked, limit + 1);
        EXPECT_EQ(fakes::http.calls.back(), "close session");
    }
}

// The rule under test is a minimum of 65,536 bytes in 60 seconds, not a limit on the whole
// transfer. A body may take minutes as long as it keeps that pace.
TEST_F(Clients, BodiesThatStallFail) {
    using std::chrono::seconds;
    const std::string stalled = "接收数据停滞（60 秒内不足 65536 字节）";
    // Exactly the minimum amount, so a single block counts as progress and starts a new period of
    // 60 seconds.
    const std::string block(64 * 1024, 'b');
    // Traced: one byte per 5 s gives 12 bytes after 12 reads, and 60 s is reached long before the
    // 30 chunks end. Four blocks at 59 s each take 236 s and pass. In the last case the block at
    // 59 s restarts the period, and two reads of 30 s reach 59 + 60 = 119 s with two bytes, so the
    // fourth chunk is never needed.
    struct Case {
        const char* why;
        std::vector<fakes::HttpChunk> body;
        bool fails;
        seconds given_up_at{};  // on the clock of the reads: the first read 60 s after the last progress
    } cases[] = {
        {"a byte every five seconds", std::vector<fakes::HttpChunk>(30, {"t", std::nullopt, false, seconds(5)}), true,
         seconds(60)},
        {"slow but steady: 64 KiB every 59 s",
         std::vector<fakes::HttpChunk>(4, {block, std::nullopt, false, seconds(59)}), false},
        {"a small answer after 50 s", {{"{\"version\":\"1.0\"}", std::nullopt, false, seconds(50)}}, false},
        {"59 s, then 60 s without the minimum",
         {{block, std::nullopt, false, seconds(59)},
          {"t", std::nullopt, false, seconds(30)},
          {"t", std::nullopt, false, seconds(30)},
          {"t"}},
         true,
         seconds(119)},
    };
    for (const auto& c : cases) {
        for (const auto& client : clients) {
            SCOPED_TRACE(std::string(client.name) + ": " + c.why);
            fakes::reset_http();
            fakes::http.body = c.body;
            const Got g = client.get("http://example.test/x");
            // Printing the error here tells, when a body that should pass is given up, whether it
            // was the stall rule or something else.
            EXPECT_EQ(g.ok, !c.fails) << g.error;
            if (c.fails) {
                EXPECT_EQ(g.error, stalled);
                // Given up once 60 s have passed, not at the end of the trickle.
                EXPECT_EQ(fakes::http.clock - std::chrono::steady_clock::time_point{}, c.given_up_at);
            }
        }
    }
}

// Calls the shared perform function directly, with a profile of its own, since the three clients'
// functions take no sink.
TEST_F(Clients, ASinkTakesTheBodyPieceByPiece) {
    namespace http = common::http;
    const http::ClientProfile profile{.user_agent = "test",
                                      .timeout_ms = 1000,
                                      .crack_before_open = false,
                                      .timeouts_required = false,
                                      .cracking = http::Cracking::fixed_buffers,
                                      .path = http::RequestPath::path,
                                      .body = http::BodyReading::fixed_reads_when_ok};
    std::vector<std::string> pieces;
    bool refuse = false;
    // Stores the bytes as its own string before answering, so the later comparisons do not depend
    // on the reader's buffer, and a refused piece is recorded as well. The flag is captured by
    // reference, which lets the test switch the same sink to refusing later.
    const http::BodySink sink = [&](std::string_view piece) {
        pieces.emplace_back(piece);
        return !refuse;
    };
    // The request holds a pointer to the sink, so the sink has to live until perform returns. Only
    // the limit varies between the three runs.
    const auto get = [&](std::uint64_t limit) {
        return http::perform(profile, {.method = "GET",
                                       .url = "http://example.test/x",
                                       .json_body = std::nullopt,
                                       .body_limit = limit,
                                       .sink = &sink});
    };
    // 10,000 bytes arrive as 8,192 and 1,808, since a read takes at most 8,192, and "bc" makes the
    // sum 10,002, just the limit given.
    fakes::http.body = {{std::string(10000, 'a')}, {"bc"}};
    const auto taken = get(10002);
    ASSERT_TRUE(taken) << static_cast<int>(taken.error().step);
    // With a sink the bytes are handed on and not collected, so the body stays empty and the bytes
    // field is what tells how much came.
    EXPECT_EQ(taken->body, "");
    EXPECT_EQ(taken->bytes, 10002u);
    EXPECT_EQ(pieces, (std::vector<std::string>{std::string(8192, 'a'), std::string(1808, 'a'), "bc"}));

    // Past the limit the sink is not given the piece.
    pieces.clear();
    fakes::reset_http();
    fakes::http.body = {{std::string(10000, 'a')}, {"bc"}};
    // One less than the body: after two pieces the count is 10,000 and still allowed, then "bc"
    // would make it 10,002.
    const auto too_large = get(10001);
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().step, Step::too_large);
    // The pieces delivered before the limit was passed remain with the sink, so whoever writes
    // them somewhere has to discard them when the request fails.
    EXPECT_EQ(pieces.size(), 2u);

    // A refusal stops the request at once.
    pieces.clear();
    refuse = true;
    fakes::reset_http();
    fakes::http.body = {{std::string(10000, 'a')}, {"bc"}};
    // The limit is far above the body's size, so that nothing but the sink's answer can end this
    // request.
    const auto refused = get(100000);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().step, Step::refused);
    // The one piece is the refused one, recorded before the sink answered false; the remaining
    // 1,808 bytes and "bc" are not offered.
    EXPECT_EQ(pieces.size(), 1u);
    EXPECT_EQ(fakes::http.calls.back(), "close session");
}

// Both timeout calls are made to fail. The pet and upgrade clients carry on and complete the
// exchange, while the settings client stops at the first failure and closes its session.
TEST_F(Clients, OnlyTheSettingsClientGivesUpWhenTimeOutsCannotBeSet) {
    for (const auto& client : clients) {
        SCOPED_TRACE(client.name);
        fakes::reset_http();
        fakes::http.fail[Step::set_timeouts] = 12018;
        fakes::http.response_timeout_fails = true;
        const Got g = client.get("http://example.test/x");
        // The name is made a std::string because comparing two char pointers would compare
        // addresses and not text.
        if (std::string(client.name) == "settings") {
            EXPECT_EQ(g.error, "WinHttpSetTimeouts 失败：0x80072EF2");
            EXPECT_EQ(fakes::http.calls.back(), "close session");
        } else {
            EXPECT_TRUE(g.ok) << g.error;
            EXPECT_EQ(g.status, 200u);
        }
    }
}

// The difference lies in a URL without a path: the pet and settings clients ask for "/", the
// upgrade client passes the empty path on, which the log shows as a trailing blank. Query and
// fragment go along with the path in all three, and https adds the secure mark.
TEST_F(Clients, SendTheirOwnRequestPath) {
    struct Case {
        const char* url;
        const char* pet;
        const char* settings;
        const char* upgrade;
    } cases[] = {
        {"http://example.test", "open_request GET /", "open_request GET /", "open_request GET "},
        {"http://example.test/", "open_request GET /", "open_request GET /", "open_request GET /"},
        {"http://example.test/a/b?q=1&r=2#top", "open_request GET /a/b?q=1&r=2#top",
         "open_request GET /a/b?q=1&r=2#top", "open_request GET /a/b?q=1&r=2#top"},
        {"https://example.test/a", "open_request GET /a secure", "open_request GET /a secure",
         "open_request GET /a secure"},
    };
    for (const auto& c : cases) {
        const char* expected[] = {c.pet, c.settings, c.upgrade};
        for (std::size_t i = 0; i < std::size(clients); ++i) {
            SCOPED_TRACE(std::string(clients[i].name) + " " + c.url);
            fakes::reset_http();
            EXPECT_TRUE(clients[i].get(c.url).ok);
            const Calls& calls = fakes::http.calls;
            // Looks for the whole log entry, so the empty path of the upgrade client is not
            // satisfied by an entry that has "/" after the blank.
            EXPECT_NE(std::find(calls.begin(), calls.end(), expected[i]), calls.end());
        }
    }
}

// Tests both sides of each edge: a host of 255 characters fits and 256 does not, a path of 2,047
// fits and 2,048 does not. The leading slash counts towards the path, hence 2,046 and 2,047
// letters after it.
TEST_F(Clients, PetAndUpgradeRefuseHostsAndPathsThatDoNotFitTheirBuffers) {
    const std::string host255(255, 'h'), host256(256, 'h');
    const std::string path2047 = "/" + std::string(2046, 'p'), path2048 = "/" + std::string(2047, 'p');
    struct Case {
        std::string url;
        bool fits;
    } cases[] = {
        {"http://" + host255 + "/", true},
        {"http://" + host256 + "/", false},
        {"http://example.test" + path2047, true},
        {"http://example.test" + path2048, false},
    };
    for (const auto& c : cases) {
        for (const auto& client : clients) {
            // The size stands in for the very long URL in the trace and still identifies the case:
            // 263, 264, 2,066 and 2,067 characters.
            SCOPED_TRACE(std::string(client.name) + " " + std::to_string(c.url.size()));
            fakes::reset_http();
            const Got g = client.get(c.url);
            // The settings client cracks by positions and has no limit.
            const bool fits = c.fits || std::string(client.name) == "settings";
            EXPECT_EQ(g.ok, fits) << g.error;
            if (!fits) {
                // Searching backwards from position 0 can match at the start alone, so this is a
                // prefix test. The prefix is the part that the pet's and the upgrade client's
                // wordings share.
                EXPECT_EQ(g.error.rfind("URL 解析失败", 0), 0u) << g.error;
            }
        }
    }
}

TEST_F(Clients, PetAndSettingsPassEveryStatusOnWithItsBody) {
    fakes::http.status = 404;
    fakes::http.body = {{"{\"detail\":\"Not Found\"}"}};
    for (const auto& client : {clients[0], clients[1]}) {
        SCOPED_TRACE(client.name);
        // Rewinds the script by hand so that the second client gets the same status and body
        // again; without this it would start where the first had finished reading.
        fakes::http.read_chunk = fakes::http.read_offset = 0;
        const Got g = client.get("http://example.test/x");
        ASSERT_TRUE(g.ok) << g.error;
        EXPECT_EQ(g.status, 404u);
        EXPECT_EQ(g.body, "{\"detail\":\"Not Found\"}");
    }
    // Only the low 16 bits of the status number are kept.
    fakes::http.status = 0x10000 + 204;
    // 65,740 is 0x100CC, whose low 16 bits are 0xCC, or 204. The loop has already read the body to
    // its end, so the status is all that is compared.
    EXPECT_EQ(pet_get("http://example.test/x").status, 204u);
    EXPECT_EQ(settings_get("http://example.test/x").status, 204u);
}

// The upgrade client compares the whole number: 65,736 has 200 in its low 16 bits but is refused,
// where the other two clients would keep just those bits.
TEST_F(Clients, UpgradeTakesOnlyStatus200AndThenReadsNoBody) {
    struct Case {
        std::uint32_t status;
        const char* error;
    } cases[] = {{404, "服务器返回 HTTP 404"},
                 {500, "服务器返回 HTTP 500"},
                 {302, "服务器返回 HTTP 302"},
                 {0x10000 + 200, "服务器返回 HTTP 65736"}};
    for (const auto& c : cases) {
        fakes::reset_http();
        fakes::http.status = c.status;
        fakes::http.body = {{"Not Found"}};
        EXPECT_EQ(upgrade_get("http://example.test/x").error, c.error);
        // A body is scripted in each case, so a client that did try to read would leave a
        // read_data entry here.
        for (const auto& call : fakes::http.calls) EXPECT_EQ(call.rfind("read_data", 0), std::string::npos);
    }
}

TEST_F(Clients, DecodeBodiesAsUtf8ExceptTheUpgradeClient) {
    // Three kinds of broken UTF-8: a byte that can never occur, a lead byte followed by "("
    // instead of a continuation, and a three-byte sequence cut after two. Each becomes one U+FFFD,
    // and the "(" survives because it is not part of the broken sequence.
    const std::string bytes = "ok \xFF\xC3( \xE2\x82 end";
    for (const auto& client : clients) {
        SCOPED_TRACE(client.name);
        fakes::reset_http();
        fakes::http.body = {{bytes}};
        const Got g = client.get("http://example.test/x");
        ASSERT_TRUE(g.ok);
        EXPECT_EQ(g.body,
                  std::string(client.name) == "upgrade" ? bytes : "ok \xEF\xBF\xBD\xEF\xBF\xBD( \xEF\xBF\xBD end");
    }
}

TEST_F(Clients, ReadTheBodyTheirOwnWay) {
    // Announced chunks, one of which announces bytes it does not deliver.
    const std::vector<fakes::HttpChunk> with_empty_read = {{"abc"}, {"", 5}, {"def"}};
    fakes::http.body = with_empty_read;
    EXPECT_EQ(pet_get("http://example.test/x").body, "abc");  // stops at the empty read
    fakes::reset_http();
    fakes::http.body = with_empty_read;
    EXPECT_EQ(settings_get("http://example.test/x").body, "abcdef");  // asks again

    // A failed read ends the body for pet and settings, and fails the upgrade.
    const std::vector<fakes::HttpChunk> failing = {{"abc"}, {"xyz", std::nullopt, true}, {"def"}};
    // The bytes of the failing chunk reach no client: the pet and settings clients keep "abc" from
    // before it, and the upgrade client gives an error instead of a shortened body.
    for (const auto& client : clients) {
        SCOPED_TRACE(client.name);
        fakes::reset_http();
        fakes::http.body = failing;
        const Got g = client.get("http://example.test/x");
        if (std::string(client.name) == "upgrade") {
            EXPECT_EQ(g.error, "读取响应数据失败：0x80072EFE");
        } else {
            EXPECT_EQ(g.body, "abc");
        }
    }

    fakes::reset_http();
    fakes::http.body = {{"abc"}};
    fakes::http.query_available_fails = true;
    // When asking for the available size fails, the pet is left with an empty body and the
    // settings client still succeeds. The upgrade client fails under the same condition at the end
    // of this test.
    EXPECT_EQ(pet_get("http://example.test/x").body, "");
    EXPECT_TRUE(settings_get("http://example.test/x").ok);

    // The upgrade client reads what is there, at most 8,192 bytes at a time.
    fakes::reset_http();
    // Two chunks of 10,000 bytes, each larger than one read, show both that a chunk is split and
    // that the parts are joined in order.
    const std::string big(20000, 'x');
    fakes::http.body = {{big.substr(0, 10000)}, {big.substr(10000)}};
    EXPECT_EQ(upgrade_get("http://example.test/x").body, big);
    Calls reads;
    for (const auto& call : fakes::http.calls) {
        if (call.rfind("read_data", 0) == 0) reads.push_back(call);
    }
    // Each read asks for the smaller of 8,192 and what is left in the chunk: 8,192 + 1,808 =
    // 10,000, twice. A read never spans two chunks.
    EXPECT_EQ(reads, (Calls{"read_data 8192", "read_data 1808", "read_data 8192", "read_data 1808"}));

    // A failure to ask what is there fails the upgrade's request like a failed read.
    fakes::reset_http();
    fakes::http.body = {{"abc"}};
    fakes::http.query_available_fails = true;
    EXPECT_EQ(upgrade_get("http://example.test/x").error, "读取响应数据失败：0x80072EFE");
}

// No body is scripted, so there is nothing to read at all. That counts as success with an empty
// body, not as a failed read.
TEST_F(Clients, EmptyAnswersAreEmptyBodies) {
    for (const auto& client : clients) {
        fakes::reset_http();
        const Got g = client.get("http://example.test/x");
        EXPECT_TRUE(g.ok) << client.name;
        EXPECT_EQ(g.status, 200u);
        EXPECT_EQ(g.body, "");
    }
}

TEST_F(Clients, SettingsPostsJsonWithItsHeaderAndGetsWithout) {
    ASSERT_TRUE(settings::post_json("http://example.test/api", "{\"a\":1}").ok());
    // Five calls come before the request is opened: the session, its two timeout calls, cracking
    // and connecting. That makes this index 5 and the send index 6; a call added earlier in the
    // settings client shifts both.
    EXPECT_EQ(fakes::http.calls[5], "open_request POST /api");
    EXPECT_EQ(fakes::http.calls[6], "send Content-Type: application/json\r\n|{\"a\":1}");

    fakes::reset_http();
    // PUT without a body shows that the header depends on the body and not on the method: with
    // nullopt neither header nor body is sent, which the log writes as "-".
    ASSERT_TRUE(settings::http_request("PUT", "http://example.test/api", std::nullopt).ok());
    EXPECT_EQ(fakes::http.calls[5], "open_request PUT /api");
    EXPECT_EQ(fakes::http.calls[6], "send -");
}

}  // namespace
