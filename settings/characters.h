#pragma once
// The settings program's side of characters: listing them for the 角色 page,
// choosing one and a size (the values the pet watches), installing packages
// from a file or from the bytes a page was given, and removing them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace settings {

// The page's view as JSON: the characters (id, name, author, version,
// description, licence, preview as a data: address, removable), the chosen id,
// the one the pet plays (the default when the chosen one will not open), why
// the chosen one will not open (or null), and the size.
std::string list_characters();

// Writes the choice; an id that is not installed, or that will not open, is
// refused with the reason and nothing changes.
common::Result<void> choose_character(std::string_view id);

// Writes the size; one that is not offered is refused.
common::Result<void> choose_size(std::uint32_t percent);

// A package checked and installed. The answer says whether it was, and what is
// installed under its id when it was not because replace was false:
// {"installed":bool,"id":..,"name":..,"version":..,"existing":{"name","version"}|null}.
// A character replaced while it is the chosen one is chosen again, so that the
// pet takes the new files.
common::Result<std::string> install_character_file(const std::filesystem::path& path, bool replace);
// The same from the package's bytes in base64 (a file dropped on the window).
common::Result<std::string> install_character_data(std::string_view base64, bool replace);

// Removes a library character; the chosen one is given up for the default first.
common::Result<void> remove_character(std::string_view id);

// The package the program was started with (a double click on a .kirrin file):
// the window's pages find its path as window.__kirrinOpenedPackage, set by a
// script run before their own (nothing when there is none).
void set_opened_package(std::filesystem::path path);
std::string opened_package_script();

// Bytes from base64 (RFC 4648, with padding; white space ignored).
std::optional<std::string> from_base64(std::string_view text);
std::string to_base64(std::string_view bytes);

}  // namespace settings
