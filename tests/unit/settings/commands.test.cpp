#include <gtest/gtest.h>

#include "common/json_value.h"
#include "common/update_server.h"
#include "settings/commands.h"
#include "tests/fakes/http_fakes.h"
#include "tests/unit/settings/settings_fixture.h"

using namespace settings;
using settings_tests::Installation;
namespace fs = std::filesystem;
namespace json = common::json;

namespace {

const common::WideText RUN = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Turns argument text into a value for dispatch. It uses EXPECT because ASSERT needs a function
// that returns void; text that does not parse is recorded as a failure and a default value is
// returned.
json::Value args(std::string_view text) {
    common::Result<json::Value> parsed = json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? *parsed : json::Value();
}

// The Run key exists but is empty, so get_autostart answers false because no value is there and
// not because the open failed.
class Dispatch : public Installation {
protected:
    void SetUp() override {
        Installation::SetUp();
        fakes::registry.keys[RUN];
    }
    fs::path mappings() const { return dir_ / "mappings.json"; }
};

TEST_F(Dispatch, ArgumentsAreCheckedBeforeTheCommandRuns) {
    const struct {
        const char* command;
        const char* arguments;
        // Keys match by exact letter case, so "Enable" counts as missing, and a list has no keys
        // at all. Values are not converted: neither the string "true" nor the number 1 passes as a
        // boolean.
        std::string error;
    } cases[] = {
        {"set_autostart", "{}", "invalid args `enable` for command `set_autostart`: missing required key enable"},
        {"set_autostart", R"({"Enable": true})",
         "invalid args `enable` for command `set_autostart`: missing required key enable"},
        {"set_autostart", R"({"enable": "true"})",
         "invalid args `enable` for command `set_autostart`: invalid type: string \"true\", expected a boolean"},
        {"set_autostart", R"({"enable": 1})",
         "invalid args `enable` for command `set_autostart`: invalid type: integer `1`, expected a boolean"},
        {"set_autostart", R"({"enable": null})",
         "invalid args `enable` for command `set_autostart`: invalid type: null, expected a boolean"},
        {"set_autostart", "[true]", "invalid args `enable` for command `set_autostart`: missing required key enable"},
        {"save_mappings", "{}", "invalid args `json` for command `save_mappings`: missing required key json"},
        {"save_mappings", R"({"json": {"root_action": "stand"}})",
         "invalid args `json` for command `save_mappings`: invalid type: map, expected a string"},
        {"save_mappings", R"({"json": ["{}"]})",
         "invalid args `json` for command `save_mappings`: invalid type: sequence, expected a string"},
        {"save_mappings", R"({"json": false})",
         "invalid args `json` for command `save_mappings`: invalid type: boolean `false`, expected a string"},
        {"save_mappings", R"({"json": 2.5})",
         "invalid args `json` for command `save_mappings`: invalid type: floating point `2.5`, expected a string"},
    };
    for (const auto& c : cases) {
        const common::Result<std::string> answer = dispatch(c.command, args(c.arguments));
        // The streamed value() is evaluated only when the assertion fails, which is when the
        // answer does hold a value.
        ASSERT_FALSE(answer.ok()) << c.command << " " << c.arguments << " answered " << answer.value();
        EXPECT_EQ(answer.error(), c.error) << c.command << " " << c.arguments;
    }
    // Neither body ran: the registry was never opened, no file was written.
    EXPECT_TRUE(fakes::registry.calls.empty());
    EXPECT_EQ(listing(), std::set<std::string>{});
}

TEST_F(Dispatch, KeysACommandDoesNotTakeAreIgnored) {
    const common::Result<std::string> on = dispatch("set_autostart",
                                                    args(R"({"enable": true, "force": "yes", "json": 1})"));
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_EQ(*on, R"({"success":true,"message":"已开启开机自启"})");
    const common::Result<std::string> state = dispatch("get_autostart", args(R"({"enable": false})"));
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(*state, "true");
    // The surplus path changes nothing about the target: the save still goes to mappings.json in
    // the installation directory.
    const common::Result<std::string> saved = dispatch("save_mappings",
                                                       args(R"({"json": "{}", "path": "/etc/passwd"})"));
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(listing(), std::set<std::string>{"mappings.json"});
}

TEST_F(Dispatch, UnknownNamesAreNotFoundWhateverTheirLetterCase) {
    for (const char* name : {"Load_Mappings", "LOAD_MAPPINGS", "Set_autostart", "run_update ", " check_update", "",
                             "loadMappings", "open_file"}) {
        // These arguments would satisfy both set_autostart and save_mappings, so the refusal can
        // only come from the name. Blanks are not trimmed, and the empty name gives "command  not
        // found" with two blanks.
        const common::Result<std::string> answer = dispatch(name, args(R"({"enable": true, "json": "{}"})"));
        ASSERT_FALSE(answer.ok()) << name;
        EXPECT_EQ(answer.error(), "command " + std::string(name) + " not found");
    }
    EXPECT_TRUE(fakes::registry.calls.empty());
    EXPECT_TRUE(fakes::processes.started.empty());
    EXPECT_EQ(listing(), std::set<std::string>{});
}

TEST_F(Dispatch, ResultsAreSerialisedInTheirRecordsKeyOrder) {
    const json::Value none = args("{}");
    // This has to run before the save below: with no file yet, the answer is the built-in default.
    EXPECT_EQ(dispatch("load_mappings", none).value(),
              R"({"root_action":"stand","actions":{},"events":{},"rules":[]})");
    EXPECT_EQ(dispatch("get_autostart", none).value(), "false");
    EXPECT_EQ(dispatch("set_autostart", args(R"({"enable": false})")).value(),
              R"({"success":true,"message":"已关闭开机自启"})");

    // The action's keys are given as file, walk, loop and must come back as file, loop, walk.
    const std::string text = R"({"root_action": "s", "actions": {"s": {"file": "s", "walk": "left", "loop": true}}})";
    json::Object save_args;
    // The mappings travel as a string inside the arguments, so JSON is nested in JSON. Building
    // the object here avoids escaping the inner quotes by hand.
    json::insert_or_assign(save_args, "json", json::Value(text));
    EXPECT_EQ(dispatch("save_mappings", json::Value(save_args)).value(), "null");
    EXPECT_EQ(dispatch("load_mappings", none).value(),
              R"({"root_action":"s","actions":{"s":{"file":"s","loop":true,"walk":"left"}},"events":{},"rules":[]})");

    // No upgrade.exe was put in the directory, so the command answers success false instead of
    // rejecting. The path is pasted in unescaped, which matches only while it has no quote or
    // backslash.
    EXPECT_EQ(dispatch("run_update", none).value(),
              R"({"success":false,"message":"未找到升级程序：)" + (dir_ / "upgrade.exe").string() + R"("})");
}

// Through the settings HTTP client over the scripted WinHTTP.
TEST_F(Dispatch, CheckUpdateAnswersAnUpdateInfoWhateverTheNetworkDoes) {
    // The line break must not reach the answer: the current version is reported as "1.0".
    write(dir_ / "version", "1.0\n");
    fakes::reset_http();
    fakes::http.body = {{R"({"version": "2.0", "notes": "新版本"})"}};
    EXPECT_EQ(dispatch("check_update", args("{}")).value(),
              R"({"ok":true,"need_update":true,"current":"1.0","latest":"2.0","notes":"新版本","error":null})");

    fakes::reset_http();
    // A failed connection is still a successful call. The answer has ok false, empty latest and
    // notes, and the error text with the address that was tried.
    fakes::http.fail[common::http::Step::connect] = 12029;
    const std::string url = std::string(common::update_base_url()) + "/api/version/latest/kirrin";
    EXPECT_EQ(dispatch("check_update", args("{}")).value(),
              R"({"ok":false,"need_update":false,"current":"1.0","latest":"","notes":"",)"
              R"("error":"网络不可用：无法连接服务器（)" +
                  url + "）\"}");
    // The scripted failure is shared state, so it is cleared before another test can meet it.
    fakes::reset_http();
}

TEST_F(Dispatch, FailuresOfTheMappingsCommandsRejectTheCall) {
    write(mappings(), "{\"rules\": [{\"event\": \"e\", \"from\": \"a\", \"play\": \"a\"}]}");
    EXPECT_EQ(dispatch("load_mappings", args("{}")).error(), "规则 0：事件 \"e\" 不存在");
    json::Object save_args;
    // The file on disk is already invalid, but the save is judged by its own text: "{" ends after
    // one character, hence column 1. The refused save leaves the file as it was.
    json::insert_or_assign(save_args, "json", json::Value("{"));
    EXPECT_EQ(dispatch("save_mappings", json::Value(save_args)).error(),
              "JSON 解析失败：EOF while parsing an object at line 1 column 1");
    EXPECT_EQ(read(mappings()), "{\"rules\": [{\"event\": \"e\", \"from\": \"a\", \"play\": \"a\"}]}");
}

TEST_F(Dispatch, RegistryFailuresComeBackAsResultsNotRejections) {
    fakes::registry.open_status = 5;
    // The state query has no room for a message, so a failed open becomes false. Switching carries
    // the same failure in its message.
    EXPECT_EQ(dispatch("get_autostart", args("{}")).value(), "false");
    EXPECT_EQ(dispatch("set_autostart", args(R"({"enable": true})")).value(),
              R"({"success":false,"message":"打开注册表 Run 键失败，错误码 5"})");
}

TEST_F(Dispatch, EveryPublishedNameIsDispatched) {
    ASSERT_EQ(command_names().size(), 13u);
    for (const std::string_view name : command_names()) {
        const common::Result<std::string> answer = dispatch(name, args(R"({"enable": false, "json": "{}"})"));
        EXPECT_TRUE(answer.ok() || answer.error().find("not found") == std::string::npos) << name;
    }
}

}  // namespace
