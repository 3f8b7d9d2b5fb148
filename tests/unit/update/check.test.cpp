// The pet's update check over a scripted server: when it starts the upgrade
// program, and that every failure ends it without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/json_record.h"
#include "common/update_server.h"
#include "kirrin/server_reach.h"
#include "kirrin/update.h"
#include "tests/fakes/common_fakes.h"
#include "tests/fakes/http_fakes.h"
#include "tests/fakes/kirrin_fakes.h"
#include "tests/fakes/process_fakes.h"

namespace {

class Check : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("kirrin-check-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir_);
        fakes::executable_path = dir_ / "kirrin.exe";
        fakes::reset_http();
        fakes::processes = {};
        fakes::reach = {};
        fakes::declined_update.reset();
        std::ofstream(dir_ / "upgrade.exe").put('x');
    }
    void TearDown() override {
        fakes::executable_path.reset();
        fakes::declined_update.reset();
        std::filesystem::remove_all(dir_);
    }

    void installed(std::string_view version) { std::ofstream(dir_ / "version") << version; }
    void publish(std::uint32_t status, std::string body) {
        fakes::http.status = status;
        fakes::http.body = {{std::move(body)}};
    }
    // One check, after which the fakes' logs hold its calls alone.
    bool started() {
        fakes::processes.started.clear();
        fakes::http.calls.clear();
        fakes::http.read_chunk = fakes::http.read_offset = 0;
        kirrin::auto_check_update();
        return !fakes::processes.started.empty();
    }
    // Whether the request for the latest version went out and got its answer.
    static bool asked_for_latest() {
        const std::string base(common::update_base_url());
        const std::string request = "open_request GET /api/version/latest/kirrin" +
                                    std::string(base.rfind("https", 0) == 0 ? " secure" : "");
        const auto& calls = fakes::http.calls;
        return std::find(calls.begin(), calls.end(), request) != calls.end() &&
               std::find(calls.begin(), calls.end(), "receive") != calls.end();
    }

    std::filesystem::path dir_;
};

TEST_F(Check, StartsTheUpgradeProgramOnlyForAHigherVersion) {
    const struct {
        std::optional<std::string> installed;  // none: no version file
        const char* server;
        bool starts;
    } cases[] = {
        {"1.2.3", "1.2.4", true},  {"1.2.3\n", "1.10", true},      {std::nullopt, "0.0.1", true},  // reads as 0.0.0
        {"", "0.0.1", true},                                 // the empty text is 0
        {"1.2.3", "1.2.3", false}, {"1.2", "1.2.0", false},  // written differently, equal
        {"2.0.0", "1.9.9", false}, {std::nullopt, "0.0.0", false}, {"1.0", "1.0-beta", false},
    };
    for (const auto& c : cases) {
        // Removed on each round, so that a case without an installed version does not find the
        // file of the case before.
        std::filesystem::remove(dir_ / "version");
        if (c.installed) installed(*c.installed);
        publish(200, std::string("{\"version\":\"") + c.server + "\",\"notes\":null,\"setup\":{\"id\":1}}");
        EXPECT_EQ(started(), c.starts) << c.installed.value_or("(none)") << " -> " << c.server;
    }
}

// A version the user cancelled in its setup program is offered in the tray
// instead, until the server has a higher one.
TEST_F(Check, ADeclinedVersionWaitsForTheUserUntilAHigherOneComes) {
    const struct {
        const char* declined;  // null: none
        const char* server;
        bool starts;
        std::optional<std::string> waiting;
    } cases[] = {
        {nullptr, "0.2.0", true, std::nullopt},  {"0.2.0", "0.2.0", false, "0.2.0"},
        {"0.2", "0.2.0", false, "0.2.0"},    // the same version, written otherwise
        {"0.2.0", "0.1.5", false, "0.1.5"},  // higher than the installed one, not than the declined one
        {"0.2.0", "0.2.1", true, std::nullopt},  {"0.2.0", "0.3", true, std::nullopt},
        {"0.2.0", "0.1.0", false, std::nullopt},  // nothing new at all
        {"", "0.2.0", true, std::nullopt},        // an empty value declines nothing
    };
    installed("0.1.0");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.declined ? c.declined : "(none)") + " declined, server " + c.server);
        fakes::declined_update = c.declined ? std::optional<std::string>(c.declined) : std::nullopt;
        publish(200, std::string("{\"version\":\"") + c.server + "\"}");
        EXPECT_EQ(started(), c.starts);
        EXPECT_EQ(kirrin::waiting_update(), c.waiting);
    }
    // The tray's item starts it as the check would have.
    fakes::processes.started.clear();
    EXPECT_TRUE(kirrin::start_upgrade());
    ASSERT_EQ(fakes::processes.started.size(), 1u);
    EXPECT_EQ(fakes::processes.started[0].program, dir_ / "upgrade.exe");
    EXPECT_EQ(fakes::processes.started[0].working_directory, dir_);
    EXPECT_EQ(fakes::processes.started[0].console, common::ConsoleWindow::hidden);
    std::filesystem::remove(dir_ / "upgrade.exe");
    EXPECT_FALSE(kirrin::start_upgrade());
}

TEST_F(Check, StartsItFromTheInstallationDirectory) {
    installed("1.0");
    publish(200, R"({"version":"2.0"})");
    ASSERT_TRUE(started());
    EXPECT_EQ(fakes::processes.started[0].program, dir_ / "upgrade.exe");
    EXPECT_EQ(fakes::processes.started[0].working_directory, dir_);
    EXPECT_EQ(fakes::processes.started[0].console, common::ConsoleWindow::hidden);
}

TEST_F(Check, AsksTheLatestVersionEndpointOfTheBuiltInServer) {
    publish(404, "");
    kirrin::auto_check_update();
    const std::string base(common::update_base_url());
    const std::string host = base.substr(base.find("://") + 3);
    const auto& calls = fakes::http.calls;
    EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                           [&](const std::string& c) { return c.rfind("connect " + host, 0) == 0; }),
              calls.end());
    EXPECT_TRUE(asked_for_latest());
}

TEST_F(Check, GivesUpSilentlyOnEveryFailure) {
    installed("1.0");
    const struct {
        const char* why;
        std::uint32_t status;
        std::string body;
    } answers[] = {
        {"not found", 404, R"({"version":"9.9"})"},       {"server error", 500, R"({"version":"9.9"})"},
        {"moved", 302, R"({"version":"9.9"})"},           {"not JSON", 200, "<html>9.9</html>"},
        {"no version", 200, R"({"notes":"9.9"})"},        {"version not a string", 200, R"({"version":9.9})"},
        {"version null", 200, R"({"version":null})"},     {"an array", 200, R"(["9.9"])"},
        {"trailing text", 200, R"({"version":"9.9"} x)"}, {"empty", 200, ""},
    };
    for (const auto& a : answers) {
        publish(a.status, a.body);
        EXPECT_FALSE(started()) << a.why;
    }

    publish(200, R"({"version":"9.9"})");
    fakes::http.fail[common::http::Step::send] = 12029;
    EXPECT_FALSE(started()) << "unreachable server";

    std::filesystem::remove(dir_ / "upgrade.exe");
    EXPECT_FALSE(started()) << "no upgrade.exe";
    EXPECT_TRUE(asked_for_latest()) << "the check still asked the server";

    std::ofstream(dir_ / "upgrade.exe").put('x');
    fakes::processes.start_error = 2;
    kirrin::auto_check_update();  // a failed start is as silent as the rest
    EXPECT_EQ(fakes::processes.started.size(), 1u);
}

// A server whose name resolves to nothing, with no proxy to resolve it, could
// only fail the check: the HTTP stack (and the TLS stack it brings) is not
// even loaded for it. A proxy may reach what this computer cannot resolve.
TEST_F(Check, LoadsNoHttpForAServerOutOfReach) {
    installed("1.0");
    publish(200, R"({"version":"9.9"})");
    const struct {
        const char* why;
        bool resolves, proxy, asks;
    } cases[] = {
        {"resolves", true, false, true},
        {"resolves, through a proxy", true, true, true},
        {"no address, but a proxy", false, true, true},
        {"no address and no proxy", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fakes::reach = {c.proxy, c.resolves, {}};
        EXPECT_EQ(started(), c.asks);
        EXPECT_EQ(asked_for_latest(), c.asks);
        if (!c.asks) {
            EXPECT_EQ(fakes::http.calls, std::vector<std::string>{});
        }
        // The proxy is asked about first: its look costs nothing, a name's may take seconds.
        const std::vector<std::string> looked_up = c.proxy ? std::vector<std::string>{}
                                                           : std::vector{kirrin::url_host(common::update_base_url())};
        EXPECT_EQ(fakes::reach.looked_up, looked_up);
    }
}

// Here "id" is a text and "notes" a number. Parsing succeeds because kirrin::Latest does not check
// the types of keys it has no use for.
TEST_F(Check, ReadsOnlyTheVersionOfTheAnswer) {
    // Whatever else the answer holds, even setup entries the upgrade program
    // would refuse, the pet reads the version alone.
    const auto latest = common::json::read_document<kirrin::Latest>(
        R"({"setup":{"id":"x"},"version":"3.1","notes":5,"extra":[1,2]})");
    ASSERT_TRUE(latest.ok()) << latest.error();
    EXPECT_EQ(latest->version, "3.1");
}

// The check's process hands the pet one line: what the server named comes
// through as it was, and what would not stay one version line comes as none.
TEST(UpdateHelper, HandsOnTheServersVersionAsOneLineOrNothing) {
    const std::string longest(kirrin::MAX_HELPER_VERSION, '9');
    const struct {
        std::optional<std::string> served;
        std::optional<std::string> taken;
    } cases[] = {
        {"1.2.0", "1.2.0"},
        {"2.0.0-beta 3", "2.0.0-beta 3"},
        {"版本 2", "版本 2"},
        {longest, longest},
        {longest + "9", std::nullopt},
        {"1.2.0\n9.9.9", std::nullopt},
        {"1.2.0\r", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string line = kirrin::helper_output(c.served);
        EXPECT_EQ(kirrin::latest_from_helper(line), c.taken) << (c.served ? *c.served : "(no answer)");
    }
}

TEST(UpdateHelper, TakesNothingFromOutputThatIsNotOneWholeLine) {
    EXPECT_EQ(kirrin::latest_from_helper("1.2.0\nwhatever followed"), "1.2.0");
    for (const std::string_view output : {"", "\n", "1.2.0", "1.2\t0\n", "1.2.0\r\n"}) {
        EXPECT_EQ(kirrin::latest_from_helper(output), std::nullopt) << output;
    }
    EXPECT_EQ(kirrin::latest_from_helper(std::string(kirrin::MAX_HELPER_VERSION + 1, '1') + "\n"), std::nullopt);
}

// What the pet does with the version is what the check in one piece did.
TEST_F(Check, TheCheckInTwoHalvesIsTheCheckInOne) {
    installed("1.0.0");
    publish(200, R"({"version":"1.1.0"})");
    const std::optional<std::string> latest = kirrin::fetch_latest_version();
    ASSERT_EQ(latest, "1.1.0");
    fakes::processes.started.clear();
    kirrin::take_latest_version(*latest);
    EXPECT_FALSE(fakes::processes.started.empty());
    publish(500, "");
    EXPECT_EQ(kirrin::fetch_latest_version(), std::nullopt);
}

}  // namespace
