/*
 * Tests the two functions that receive raw JSON text from the page. answer_invoke parses a call,
 * runs the command and wraps the outcome in an envelope with either a value or an error; window_op
 * reads a window operation or yields nothing. Commands really run, but against the fake registry
 * and the fake HTTP layer, both of which the fixture prepares.
 */
#include <gtest/gtest.h>

#include "common/json_value.h"
#include "common/json_writer.h"
#include "settings/commands.h"
#include "settings/webview_bridge.h"
#include "tests/fakes/http_fakes.h"
#include "tests/unit/settings/settings_fixture.h"

namespace {

namespace json = common::json;
using settings::bridge::answer_invoke;
using settings::bridge::window_op;
using settings::bridge::WindowOp;

const common::WideText RUN = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class Bridge : public settings_tests::Installation {
protected:
    void SetUp() override {
        Installation::SetUp();
        // Indexing creates the key with no values in it, the state in which get_autostart answers
        // false. It has to follow the base set-up, which empties the registry.
        fakes::registry.keys[RUN];
        // reset_fakes() covers the registry and the processes only, so the HTTP fake is reset
        // separately, before and after each test.
        fakes::reset_http();
    }
    void TearDown() override {
        fakes::reset_http();
        Installation::TearDown();
    }
};

TEST_F(Bridge, AnswersEveryCallWithAnEnvelopeTheScriptUnwraps) {
    // The registry is not reset between the cases. Both successful get_autostart calls expect
    // false, so they must stay ahead of the set_autostart call that turns it on. In the last case
    // the unclosed text is 19 characters long, which is the column the error gives.
    const struct {
        const char* request;
        const char* answer;
    } cases[] = {
        {R"(["get_autostart",{}])", R"({"ok":true,"value":false})"},
        // A call without arguments has an empty object of them.
        {R"(["get_autostart"])", R"({"ok":true,"value":false})"},
        {R"(["set_autostart",{"enable":true,"extra":1}])",
         R"({"ok":true,"value":{"success":true,"message":"已开启开机自启"}})"},
        {R"(["set_autostart",{"enable":"true"}])",
         R"({"ok":false,"error":"invalid args `enable` for command `set_autostart`: invalid type: string \"true\", expected a boolean"})"},
        {R"(["Get_Autostart",{}])", R"({"ok":false,"error":"command Get_Autostart not found"})"},
        {R"(["get_autostart",[]])",
         R"({"ok":false,"error":"invalid args for command `get_autostart`: expected a map"})"},
        {R"(["get_autostart",null])",
         R"({"ok":false,"error":"invalid args for command `get_autostart`: expected a map"})"},
        {R"([])", R"({"ok":false,"error":"invalid call: expected a command name"})"},
        {R"([3,{}])", R"({"ok":false,"error":"invalid call: expected a command name"})"},
        {R"({"command":"get_autostart"})", R"({"ok":false,"error":"invalid call: expected a command name"})"},
        {R"(["get_autostart",{})",
         R"({"ok":false,"error":"invalid call: EOF while parsing a list at line 1 column 19"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer_invoke(c.request), c.answer) << c.request;
    }
}

TEST_F(Bridge, PassesTheCommandsResultAndErrorTextsThroughUnchanged) {
    // Prepares the same response anew for each of the two calls, so that their results can be
    // compared.
    const auto serve = [] {
        fakes::reset_http();
        fakes::http.body = {fakes::HttpChunk(R"({"version":"0.2.0","notes":"第一行\n\"引号\""})")};
    };
    serve();
    const common::Result<std::string> direct = settings::dispatch("check_update", json::Value(json::Object{}));
    ASSERT_TRUE(direct.ok());
    // Makes sure the sample really contains an escaped line break and quotes; without them the
    // comparison below would prove little.
    ASSERT_NE(direct->find(R"("notes":"第一行\n\"引号\"")"), std::string::npos) << *direct;
    serve();
    // The command's JSON is inserted as it is. Encoding it again as a string would add quotes and
    // double the backslashes.
    EXPECT_EQ(answer_invoke(R"(["check_update",{}])"), R"({"ok":true,"value":)" + *direct + "}");

    // An error text with quotes and backslashes stays one JSON string.
    const common::Result<json::Value> answer = json::parse(answer_invoke(R"(["set_autostart",{"enable":"a\nb"}])"));
    ASSERT_TRUE(answer.ok());
    const json::Value* error = answer->find("error");
    ASSERT_NE(error, nullptr);
    const common::Result<std::string> expected = settings::dispatch("set_autostart",
                                                                    *json::parse(R"({"enable":"a\nb"})"));
    ASSERT_FALSE(expected.ok());
    // Parsing the envelope has undone one level of escaping, so the decoded text must equal the
    // error dispatch gives directly.
    EXPECT_EQ(*error->get_if<std::string>(), expected.error());
    // The error text itself holds quotes and a backslash followed by n, the characters the
    // envelope has to escape.
    EXPECT_NE(expected.error().find("\"a\\nb\""), std::string::npos) << expected.error();
}

TEST(WindowOp, NamesTheFourOperationsAndNothingElse) {
    const struct {
        const char* request;
        // Empty unless the request is a complete array of exactly one string that matches a name,
        // case included. A second element, a bare string or a missing bracket is enough to reject
        // it.
        std::optional<WindowOp> op;
    } cases[] = {
        {R"(["minimize"])", WindowOp::minimize},
        {R"(["close"])", WindowOp::close},
        {R"(["start_dragging"])", WindowOp::start_dragging},
        {R"(["toggle_maximize"])", WindowOp::toggle_maximize},
        {R"(["Minimize"])", std::nullopt},
        {R"(["minimize","close"])", std::nullopt},
        {R"([])", std::nullopt},
        {R"("minimize")", std::nullopt},
        {R"([1])", std::nullopt},
        {R"(["close")", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(window_op(c.request), c.op) << c.request;
    }
}

}  // namespace
