#pragma once
// The per-user library of characters: %APPDATA%\Kirrin\characters\<id>\, one
// folder per installed package, beside the default character of the
// installation folder. Installing replaces a character in one step: the package
// is unpacked beside the library's folder of that id and then takes its place,
// so a pet playing the old one never reads a half-written folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "kirrin/character.h"
#include "kirrin/package.h"

namespace kirrin {

struct InstalledCharacter {
    CharacterInfo info;
    std::filesystem::path folder;
};

// The default character's folder: the installation folder.
std::filesystem::path default_folder();

// Where the character of that id lives: the installation folder for "default",
// otherwise its folder in the library (which may not exist).
std::filesystem::path character_folder(std::string_view id);

// The default character's record: its character.json, or a plain stand-in when
// the installation folder has none.
CharacterInfo default_character();

// Every character: the default first, then the library's by id. A library
// folder without a readable character.json (or whose id is not its folder's
// name) is left out.
std::vector<InstalledCharacter> installed_characters();

// The library's character of that id, if it is installed.
std::optional<InstalledCharacter> find_installed(std::string_view id);

// What installing did: installed, or nothing because the id exists and
// replacing was not asked for (existing says what is there).
struct InstallOutcome {
    bool installed = false;
    CharacterInfo info;
    std::optional<CharacterInfo> existing;
};

// Writes a checked package into the library. Nothing is left behind on failure,
// and a character it replaces stays whole until the new one is complete.
common::Result<InstallOutcome> install_package(const Package& package, bool replace);

// A package's bytes checked (check_package), then installed: a refused package
// writes nothing.
common::Result<InstallOutcome> install_archive(std::string_view archive, bool replace);

// The packages shipped in the installation folder (characters\*.kirrin) go into
// the library: each one whose id is not installed, or is installed at another
// version. What went wrong, one line per package; nothing when all went in.
inline constexpr std::string_view SHIPPED_FOLDER = "characters";
std::vector<std::string> install_shipped_characters();

// Removes the library's character; "default" cannot be removed.
common::Result<void> remove_character(std::string_view id);

// Platform (library_win32.cpp).

// %APPDATA%\Kirrin\characters (the roaming application data folder); empty when
// the system names none.
std::filesystem::path library_folder();

}  // namespace kirrin
