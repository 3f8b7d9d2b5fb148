/*
 * Checks how numeric Windows error codes become the texts shown to users, and how the program
 * finds its own folder. A plain code is first widened to an HRESULT, then words are looked up in
 * message tables and the code is appended in brackets. The tables and the executable's path are
 * global fakes that the tests fill, so each test clears them again at its end.
 */
#include "common/syserr.h"

#include <gtest/gtest.h>

#include "common/exe_dir.h"
#include "tests/fakes/common_fakes.h"

using namespace common;

namespace {

// For example 12029 is 0x2EFD, and joined to 0x80070000 it gives 0x80072EFD. A value with the top
// bit set passes through unchanged, so converting twice does no harm.
TEST(HresultFromWin32, MapsCodesAsTheSystemMacroDoes) {
    const struct {
        std::uint32_t code, expected;
    } cases[] = {
        {0, 0},                    // success stays 0
        {2, 0x80070002},           // file not found
        {5, 0x80070005},           // access denied
        {12029, 0x80072EFD},       // WinHTTP cannot connect
        {0x80004005, 0x80004005},  // already an HRESULT
        {0x12345678, 0x80075678},  // only the low 16 bits survive
    };
    for (const auto& c : cases) EXPECT_EQ(hresult_from_win32(c.code), c.expected) << c.code;
}

TEST(ErrorTexts, HaveTheSystemWordsAndTheirCode) {
    // Trailing blanks and line ends are cut before the code is added. When nothing is left, the
    // code stands alone without brackets, padded to eight digits.
    EXPECT_EQ(format_hresult_error("Access is denied.\r\n", 0x80070005), "Access is denied. (0x80070005)");
    EXPECT_EQ(format_hresult_error("", 0x80072EE2), "0x80072EE2");
    EXPECT_EQ(format_hresult_error(" \r\n", 0x0000000A), "0x0000000A");
    EXPECT_EQ(format_os_error("系统找不到指定的文件。\r\n", 2), "系统找不到指定的文件。 (os error 2)");

    fakes::system_messages = {{0x80070002, "File not found.\r\n"}, {2, "File not found.\r\n"}};
    EXPECT_EQ(win32_error_text(2), "File not found. (0x80070002)");
    // 12002 is in no table here, so only its code is left, 0x2EE2 under the 0x8007 prefix.
    EXPECT_EQ(win32_error_text(12002), "0x80072EE2");
    EXPECT_EQ(hresult_error_text(0x80070002), "File not found. (0x80070002)");
    EXPECT_EQ(os_error_text(2), "File not found. (os error 2)");
    fakes::system_messages.clear();
}

TEST(ErrorTexts, WinHttpCodesTakeTheirWordsFromWinhttpDll) {
    // The last two rows are decoys: 5 is no WinHTTP code, and 12002 belongs to another module, so
    // neither text may ever appear.
    fakes::module_messages = {{{"winhttp.dll", 12175}, "A security error occurred\r\n"},
                              {{"winhttp.dll", 5}, "not WinHTTP's to word"},
                              {{"other.dll", 12002}, "another module's table"}};
    fakes::system_messages = {{0x80070005, "Access is denied.\r\n"}, {0x80072EE2, "The operation timed out"}};
    const struct {
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {12175, "A security error occurred (0x80072F8F)"},  // winhttp.dll's table
        {12002, "The operation timed out (0x80072EE2)"},    // not in it: the system's words
        {12157, "0x80072F7D"},                              // in neither, as under Wine
        {5, "Access is denied. (0x80070005)"},              // no WinHTTP code: never looked up there
    };
    for (const auto& c : cases) EXPECT_EQ(http_error_text(c.code), c.text) << c.code;
    fakes::module_messages.clear();
    fakes::system_messages.clear();
}

TEST(ExeDir, FallsBackWhenThereIsNoParent) {
    fakes::executable_path = std::filesystem::path("/opt/kirrin/kirrin.exe");
    EXPECT_EQ(common::exe_dir(), std::filesystem::path("/opt/kirrin"));
    fakes::executable_path = std::nullopt;
    EXPECT_EQ(common::exe_dir(), std::filesystem::path("."));
    // A bare file name has an empty parent, which is replaced by "." just as an unknown path is.
    fakes::executable_path = std::filesystem::path("kirrin.exe");
    EXPECT_EQ(common::exe_dir(), std::filesystem::path("."));
    fakes::executable_path = std::nullopt;
}

}  // namespace
