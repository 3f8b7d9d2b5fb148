#pragma once
// What the installer and the uninstaller cannot do in their own script: stop
// the programs of one installation folder (and no program of the same name
// elsewhere) and wait until their files are free, and compare two files.
// setup_helper.exe runs from the installer's temporary folder and is never
// installed.

#include <filesystem>
#include <span>
#include <string>

#include "common/result.h"

namespace installer {

// Exit statuses of "setup_helper stop <folder>".
inline constexpr int pet_was_not_running = 0;
inline constexpr int failed = 1;
inline constexpr int pet_was_running = 10;

// Ends every kirrin.exe and settings.exe whose executable lies in directory
// and waits until each has ended; whether a kirrin.exe was among them. Any
// that cannot be ended is the error, so that nothing is copied over files in use.
common::Result<bool> stop_installation(const std::filesystem::path& directory);

enum class Comparison { same, different, unreadable };
Comparison compare_files(const std::filesystem::path& a, const std::filesystem::path& b);

// "stop <folder>": the statuses above. "same <file> <file>": 0 when both
// hold the same bytes, 1 when they differ, 2 when one cannot be read.
int run_helper(std::span<const std::string> args);

}  // namespace installer
