#pragma once
// Starting the upgrade program from the pet. Platform file: upgrade_start_win32.cpp.

#include <filesystem>

namespace kirrin {

// Starts upgrade.exe as its quoted path alone, without a console window, in
// working_directory, not waited for. Whether it started.
bool start_upgrade(const std::filesystem::path& program, const std::filesystem::path& working_directory);

}  // namespace kirrin
