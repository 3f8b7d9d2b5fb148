#pragma once
// What the user chose for the pet, per user, under HKCU\Software\Kirrin: the
// character (REG_SZ value Character, an id) and the size (DWORD value Size, a
// percentage). The settings program writes them, the pet's tray menu too, and
// the pet watches the key so that a choice takes effect while it runs.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kirrin {

// The sizes offered: 小, 中 (today's pictures, the default), 大, 特大.
inline constexpr std::array<std::uint32_t, 4> SIZES = {75, 100, 150, 200};
inline constexpr std::array<std::string_view, 4> SIZE_LABELS = {"小", "中", "大", "特大"};
inline constexpr std::uint32_t DEFAULT_SIZE = 100;

// The value when it is one of SIZES, otherwise the default.
std::uint32_t usable_size(std::optional<std::uint32_t> percent);

// Platform (choice_win32.cpp).

// Absent when the value is not there (or not a string); "" counts as absent.
std::optional<std::string> read_character_choice();
// Whether the system stored it.
bool write_character_choice(std::string_view id);
std::optional<std::uint32_t> read_size_choice();
bool write_size_choice(std::uint32_t percent);

// A watch over the key (made if it is missing): its event is signalled when a
// value under it is set. Absent when the system refuses one.
struct ChoiceWatch;
std::shared_ptr<ChoiceWatch> watch_choices();
// The event to wait on (a HANDLE on Windows).
void* watch_event(ChoiceWatch& watch);
// Whether the key changed since the last look; arms the watch again.
bool choices_changed(ChoiceWatch& watch);

}  // namespace kirrin
