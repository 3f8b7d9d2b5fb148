/*
 * Loads real shared objects through load_library and checks both outcomes of its Result. The
 * success test reads the version structure through the API table, which proves the declared
 * structure layout as well as the function lookup. The failure test covers a missing file, a file
 * that is no library, and a library without the needed functions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "settings/webview_library.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

namespace fs = std::filesystem;
using settings::webview::load_library;

// The path points into node_modules of the source tree, so the package has to be installed there
// before this test can pass.
fs::path linux_library() {
    return fs::path(KIRRIN_SOURCE_DIR) / "node_modules" / "webview-bun" / "build" / "libwebview-x64.so";
}

// What GLib and GTK keep for the whole process when the library is loaded is not ours.
common::Result<settings::webview::Library> load_ignoring_its_start_up(const fs::path& path) {
#if defined(__SANITIZE_ADDRESS__)
    // Leak tracking is off while this object lives, so it must be declared before the load and
    // stay in scope until the return.
    const __lsan::ScopedDisabler start_up;
#endif
    return load_library(path);
}

TEST(Library, LoadsThePinnedLibraryWithEveryFunction) {
    common::Result<settings::webview::Library> library = load_ignoring_its_start_up(linux_library());
    ASSERT_TRUE(library.ok()) << library.error();
    // The declared layout of webview_version_info_t read back from the library.
    const settings::webview::VersionInfo* version = library->api().version();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->version.major, 0u);
    EXPECT_EQ(version->version.minor, 12u);
    EXPECT_EQ(version->version.patch, 0u);
    EXPECT_STREQ(version->version_number, "0.12.0");
    EXPECT_STREQ(version->pre_release, "");
}

TEST(Library, SaysWhyItCannotBeLoaded) {
    const fs::path dir = fs::path(::testing::TempDir()) / "kirrin-webview-library";
    fs::create_directories(dir);
    // The text file bears the real library's file name, so its content alone makes the load fail.
    const fs::path text = dir / "libwebview-x64.so";
    std::ofstream(text) << "not a library";

    const struct {
        fs::path path;
        std::string prefix;
    } cases[] = {
        {dir / "missing.so", "无法加载 " + (dir / "missing.so").string() + "："},
        {text, "无法加载 " + text.string() + "："},
        // A library, but not this one.
        {"/lib/x86_64-linux-gnu/libm.so.6", "/lib/x86_64-linux-gnu/libm.so.6 缺少函数 webview_create"},
    };
    for (const auto& c : cases) {
        common::Result<settings::webview::Library> library = load_library(c.path);
        ASSERT_FALSE(library.ok()) << c.path;
        // The prefix alone is compared, because the reason after it is the system loader's
        // wording.
        EXPECT_EQ(library.error().substr(0, c.prefix.size()), c.prefix) << library.error();
        // The loader's own reason follows the prefix.
        if (c.prefix.ends_with("：")) {
            EXPECT_GT(library.error().size(), c.prefix.size());
        }
    }
    fs::remove_all(dir);
}

}  // namespace
