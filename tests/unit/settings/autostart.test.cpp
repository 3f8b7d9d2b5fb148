/*
 * Checks how autostart is switched on, switched off and read, against a fake registry that logs
 * calls and counts open keys. Switching opens the Run key for reading and writing, stores or
 * deletes one value and closes the key; reading the state opens it for queries alone and takes any
 * failure as off. Tests set the statuses that the fake returns, make the call, then look at the
 * stored values and the log. As that registry is shared state, the fixture prepares it before each
 * test, and the failure table resets it between cases.
 */
#include <gtest/gtest.h>

#include "common/autostart.h"
#include "common/text.h"
#include "settings/autostart.h"
#include "tests/unit/settings/settings_fixture.h"

using namespace settings;
using settings_tests::Installation;
namespace fs = std::filesystem;

namespace {

const common::WideText RUN = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const common::WideText TOVANA = u"Tovana";
constexpr std::uint32_t QUERY = 0x0001;
// The two Windows rights combined: query value, 1, and set value, 2.
constexpr std::uint32_t QUERY_AND_SET = 0x0003;
// The native separator is a wide character on Windows and a char elsewhere; the cast lets it be
// appended to a std::string on both.
constexpr char SEPARATOR = static_cast<char>(fs::path::preferred_separator);

class Autostart : public Installation {
protected:
    void SetUp() override {
        // This override replaces the base set-up, so it has to call it, and first. The
        // neighbouring value added afterwards lets tests see that other programs' entries are left
        // alone.
        Installation::SetUp();
        fakes::registry.keys[RUN][u"OneDrive"] = {"REG_SZ", u"onedrive.exe"};
    }
    // The subscript creates the Run key when it is absent, so a test about a missing key must not
    // call this beforehand.
    const std::map<common::WideText, fakes::RegistryValue>& run_values() { return fakes::registry.keys[RUN]; }
    // The registry fake saw every key it opened closed again.
    void expect_closed() {
        // Needs at least one logged call, as back() on an empty log is undefined.
        EXPECT_EQ(fakes::registry.open_keys, 0);
        EXPECT_EQ(fakes::registry.calls.back(), "close");
    }
};

TEST_F(Autostart, OnStoresTheQuotedPetPathAsUtf16WithItsNul) {
    const CmdResult result = set_autostart(true);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "已开启开机自启");
    EXPECT_EQ(fakes::registry.opened_with, std::vector<std::uint32_t>{QUERY_AND_SET});
    expect_closed();

    const auto stored = run_values().find(TOVANA);
    ASSERT_NE(stored, run_values().end());
    EXPECT_EQ(stored->second.type, "REG_SZ");
    // The directory has a blank and Chinese characters; UTF-16 holds them as they are.
    const std::u16string tail = u"/岚汐 Kirrin/kirrin.exe\"";
    // The quotes keep the blank in the directory from splitting the command. The NUL is appended
    // as a counted string because a plain literal would end before it.
    const std::u16string expected = u"\"" + common::wide(root_.string()) + tail + std::u16string(1, u'\0');
    EXPECT_EQ(stored->second.data, expected);
    // The byte size given to the set call is twice the units, the NUL included.
    EXPECT_EQ(stored->second.data.size(), 1 + common::wide(root_.string()).size() + tail.size() + 1);
    EXPECT_EQ(run_values().at(u"OneDrive").data, u"onedrive.exe");
}

TEST_F(Autostart, OnTwiceWritesTheSameValueAndSaysSoBothTimes) {
    const CmdResult first = set_autostart(true);
    const common::WideText once = run_values().at(TOVANA).data;
    const CmdResult second = set_autostart(true);
    EXPECT_EQ(first.message, "已开启开机自启");
    EXPECT_EQ(second.message, "已开启开机自启");
    EXPECT_TRUE(second.success);
    EXPECT_EQ(run_values().at(TOVANA).data, once);
    // The two are this value and the neighbour from the fixture.
    EXPECT_EQ(run_values().size(), 2u);
}

// The cases build on each other: the first removes the value, the later two run with it already
// gone. A refused delete is still answered as success.
TEST_F(Autostart, OffRemovesTheValueAndNeverFails) {
    ASSERT_TRUE(set_autostart(true).success);
    const struct {
        const char* name;
        std::uint32_t delete_status;
    } cases[] = {{"value present", 0}, {"value already gone", 0}, {"delete refused", 5}};
    for (const auto& c : cases) {
        fakes::registry.delete_status = c.delete_status;
        const CmdResult result = set_autostart(false);
        EXPECT_TRUE(result.success) << c.name;
        EXPECT_EQ(result.message, "已关闭开机自启") << c.name;
        EXPECT_FALSE(run_values().contains(TOVANA)) << c.name;
        expect_closed();
    }
    EXPECT_TRUE(run_values().contains(u"OneDrive"));
}

// A key that failed to open is not closed, while one whose write failed is. Codes are printed as
// unsigned: 0xFFFFFFFF reads 4294967295 and not -1.
TEST_F(Autostart, ARegistryFailureComesBackAsItsMessage) {
    const struct {
        const char* name;
        std::uint32_t open_status;
        std::uint32_t set_status;
        bool enable;
        std::string message;
        std::vector<std::string> calls;
    } cases[] = {
        {"open refused", 5, 0, true, "打开注册表 Run 键失败，错误码 5", {"open"}},
        {"open refused, switching off", 5, 0, false, "打开注册表 Run 键失败，错误码 5", {"open"}},
        {"status written unsigned", 0xC0000022u, 0, true, "打开注册表 Run 键失败，错误码 3221225506", {"open"}},
        {"set refused", 0, 5, true, "写入注册表失败，错误码 5", {"open", "set", "close"}},
        {"set refused, large status",
         0,
         0xFFFFFFFFu,
         true,
         "写入注册表失败，错误码 4294967295",
         {"open", "set", "close"}},
    };
    for (const auto& c : cases) {
        reset_fakes();
        // The bare subscript creates an empty Run key after the reset; without it opening would
        // fail with code 2, and the set cases would not get as far as writing.
        fakes::registry.keys[RUN];
        fakes::registry.open_status = c.open_status;
        fakes::registry.set_status = c.set_status;
        const CmdResult result = set_autostart(c.enable);
        EXPECT_FALSE(result.success) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        EXPECT_EQ(fakes::registry.calls, c.calls) << c.name;
        EXPECT_EQ(fakes::registry.open_keys, 0) << c.name;
        EXPECT_FALSE(run_values().contains(TOVANA)) << c.name;
    }
}

// Code 2 is the Windows code for something not found. Both functions open the key but do not
// create it.
TEST_F(Autostart, AMissingRunKeyIsAnOpenFailure) {
    fakes::registry.keys.clear();
    EXPECT_EQ(set_autostart(true).message, "打开注册表 Run 键失败，错误码 2");
    EXPECT_FALSE(get_autostart());
    EXPECT_EQ(common::open_run_key(QUERY).error(), "打开注册表 Run 键失败，错误码 2");
}

TEST_F(Autostart, StateIsWhetherAnyValueOfThatNameExists) {
    EXPECT_FALSE(get_autostart());
    EXPECT_EQ(fakes::registry.opened_with, std::vector<std::uint32_t>{QUERY});
    expect_closed();

    // Any type, any content, even another program.
    fakes::registry.keys[RUN][TOVANA] = {"REG_DWORD", u"\x0005"};
    EXPECT_TRUE(get_autostart());
    fakes::registry.keys[RUN][TOVANA] = {"REG_SZ", u"C:\\Other\\other.exe"};
    EXPECT_TRUE(get_autostart());
    expect_closed();

    fakes::registry.open_status = 5;
    // The value is still there, but a key that cannot be opened reads as off. The log ends with
    // "open", since there is nothing to close.
    EXPECT_FALSE(get_autostart());
    EXPECT_EQ(fakes::registry.calls.back(), "open");
}

// With the executable's path unknown, the directory falls back to ".", and the quotes and the
// final NUL stay.
TEST_F(Autostart, WithoutAnExecutableDirectoryThePathIsRelative) {
    fakes::executable_path.reset();
    ASSERT_TRUE(set_autostart(true).success);
    const std::string expected = std::string("\".") + SEPARATOR + "kirrin.exe\"";
    EXPECT_EQ(run_values().at(TOVANA).data, common::wide(expected) + std::u16string(1, u'\0'));
}

TEST_F(Autostart, AnOpenKeyIsClosedOnce) {
    {
        common::Result<common::RegistryKey> first = common::open_run_key(QUERY);
        ASSERT_TRUE(first.ok());
        // Moving hands the key over without opening or closing anything, so the count stays at 1.
        common::RegistryKey moved = std::move(*first);
        EXPECT_EQ(fakes::registry.open_keys, 1);
        common::Result<common::RegistryKey> second = common::open_run_key(QUERY);
        ASSERT_TRUE(second.ok());
        moved = std::move(*second);  // closes the first key
        EXPECT_EQ(fakes::registry.open_keys, 1);
    }
    EXPECT_EQ(fakes::registry.open_keys, 0);
    // Two keys were opened and two closes are logged: the emptied objects close nothing when they
    // are destroyed.
    EXPECT_EQ(std::count(fakes::registry.calls.begin(), fakes::registry.calls.end(), "close"), 2);
}

}  // namespace
