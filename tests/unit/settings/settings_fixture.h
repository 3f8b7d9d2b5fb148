#pragma once
// An installation directory for the settings backend: a fresh temporary
// directory (with a blank and Chinese characters in its name) holding the fake
// executable, and fakes reset before and after each test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/fakes/common_fakes.h"
#include "tests/fakes/process_fakes.h"
#include "tests/fakes/registry_fakes.h"

namespace settings_tests {

namespace fs = std::filesystem;

class Installation : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::path(::testing::TempDir()) /
                (std::string("kirrin-settings-") + test->test_suite_name() + "-" + test->name());
        fs::remove_all(root_);
        dir_ = root_ / "岚汐 Kirrin";
        fs::create_directories(dir_);
        fakes::executable_path = dir_ / "settings.exe";
        reset_fakes();
    }
    void TearDown() override {
        fakes::executable_path.reset();
        reset_fakes();
        fs::remove_all(root_);
    }
    static void reset_fakes() {
        fakes::registry = {};
        fakes::processes = {};
    }

    void write(const fs::path& path, const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }
    std::string read(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // File names in the installation directory.
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
        return names;
    }

    fs::path root_;
    fs::path dir_;
};

}  // namespace settings_tests
