// Version comparison and the installed version as each program reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/version.h"
#include "kirrin/update.h"

namespace {

using common::EmptyVersion;

TEST(VersionLt, ComparesPiecesAsNumbers) {
    const std::string twenty_nines(20, '9');
    const struct {
        std::string installed, server;
        bool lower;
    } cases[] = {
        {"1.2", "1.2.0", false},  // a missing piece counts as 0
        {"1.2.0", "1.2", false},
        {"1.2.0", "1.10", true},  // 2 is below 10
        {"1.10", "1.9", false},
        {"0.0.0", "0.0.1", true},
        {"", "0.0.1", true},  // the empty text is one piece, 0
        {"", "0", false},
        {"", "", false},
        {"1.0.0-beta", "1.0.0", false},  // 0-beta counts as 0
        {"1.0.0", "1.0.0-beta", false},
        {"V2.0", "1.0", true},     // V2 counts as 0
        {"1..2", "1.0.2", false},  // the empty middle piece counts as 0
        {"1..2", "1.0.3", true},
        {"+1", "1", false},  // a leading plus sign is allowed
        {"1", "+2", true},
        {"++1", "1", true},   // but only one
        {"+", "0.1", true},   // a lone sign is 0
        {"-1", "0.1", true},  // so is a negative number
        {" 1", "0.1", true},  // and a blank
        {"1a", "0.1", true},
        {twenty_nines, "1", true},                                // beyond 64 bits counts as 0
        {"18446744073709551615", "18446744073709551614", false},  // the largest that fits
        {"18446744073709551614", "18446744073709551615", true},
        {"18446744073709551616", "1", true},
        {"007", "7", false},
        {"1.2.3.4.5", "1.2.3.4.6", true},
        {"1.2.3.4.5.0.0", "1.2.3.4.5", false},
        {"2", "10", true},  // not compared as text
        {"\xEF\xBB\xBF"
         "1.0",
         "0.5", true},  // a byte-order mark spoils the first piece
        {"1.", "1", false},
        {"0.9", "1.", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kirrin::version_lt(c.installed, c.server), c.lower)
            << '"' << c.installed << "\" < \"" << c.server << '"';
    }
}

class VersionFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("kirrin-version-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void write(std::string_view bytes) {
        std::ofstream(dir_ / "version", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path dir_;
};

TEST_F(VersionFile, ReadsAsEachProgramReadsIt) {
    const struct {
        const char* why;
        std::string content;
        std::string kept, unknown;  // pet and upgrade; settings
    } cases[] = {
        {"plain", "1.2.3", "1.2.3", "1.2.3"},
        {"line break", "1.2.3\r\n", "1.2.3", "1.2.3"},
        {"blanks and tabs", " \t1.2.3 \t", "1.2.3", "1.2.3"},
        {"inner blank stays", "1.2 beta\n", "1.2 beta", "1.2 beta"},
        {"Unicode white space",
         "\xE3\x80\x80"
         "2.0\xC2\xA0\xE2\x80\xA8",
         "2.0", "2.0"},  // U+3000, U+00A0, U+2028
        {"next line",
         "\xC2\x85"
         "2.0\v\f",
         "2.0", "2.0"},  // U+0085, VT, FF
        {"byte-order mark stays",
         "\xEF\xBB\xBF"
         "1.2.3\n",
         "\xEF\xBB\xBF"
         "1.2.3",
         "\xEF\xBB\xBF"
         "1.2.3"},
        {"zero-width space is no white space",
         "\xE2\x80\x8B"
         "1",
         "\xE2\x80\x8B"
         "1",
         "\xE2\x80\x8B"
         "1"},
        {"empty", "", "", "0.0.0"},
        {"only blanks and line breaks", "  \r\n\t\n", "", "0.0.0"},
        {"not UTF-8", "1.2\xFF", "0.0.0", "0.0.0"},
        {"Chinese", "版本 3\n", "版本 3", "版本 3"},
    };
    for (const auto& c : cases) {
        write(c.content);
        EXPECT_EQ(common::installed_version(dir_, EmptyVersion::kept), c.kept) << c.why;
        EXPECT_EQ(common::installed_version(dir_, EmptyVersion::unknown), c.unknown) << c.why;
    }
}

TEST_F(VersionFile, MissingOrUnreadableIsUnknown) {
    EXPECT_EQ(common::installed_version(dir_, EmptyVersion::kept), "0.0.0");
    EXPECT_EQ(common::installed_version(dir_, EmptyVersion::unknown), "0.0.0");
    std::filesystem::create_directory(dir_ / "version");  // a directory cannot be read as a file
    EXPECT_EQ(common::installed_version(dir_, EmptyVersion::kept), "0.0.0");
}

}  // namespace
