#pragma once
// The notification-area icon and its menu: the user's handle on a pet that has
// no taskbar button. What the menu holds and what its commands change are
// portable; tray_win32.cpp shows the icon and the menu.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "kirrin/clock.h"
#include "kirrin/desktop.h"

namespace kirrin {

struct PetState;

// Sent by the shell to the pet window for every mouse event over the icon
// (WM_APP + 1; lParam is the mouse message).
inline constexpr std::uint32_t TRAY_CALLBACK = 0x8000 + 1;
inline constexpr std::string_view TRAY_TIP = "Kirrin";

enum class TrayCommand : std::uint32_t {
    open_settings = 1,
    show_hide = 2,
    pause_resume = 3,
    quit = 4,
    autostart = 5,
    check_update = 6,
    update = 7,
};

struct TrayItem {
    TrayCommand command;
    std::string label;
    bool checked = false;
    bool enabled = true;
};
using TrayMenu = std::vector<TrayItem>;

// The submenus 角色 (every installed character, a check mark on the current one)
// and 大小 (the sizes, a check mark on the current one), after 打开设置.
inline constexpr std::string_view CHARACTERS_LABEL = "角色";
inline constexpr std::string_view SIZES_LABEL = "大小";

struct TrayChoice {
    std::string label;
    bool checked = false;
};

struct TrayChoices {
    std::vector<TrayChoice> characters;
    std::vector<TrayChoice> sizes;
};

// names: the characters' display names in the order the menu lists them;
// current: the index of the one the pet plays; size: the current percentage.
TrayChoices tray_choices(const std::vector<std::string>& names, std::size_t current, std::uint32_t size);

// What the user chose: one of the menu's commands, or an entry of a submenu
// (its index in TrayChoices).
struct TrayPick {
    std::optional<TrayCommand> command;
    std::optional<std::size_t> character;
    std::optional<std::size_t> size;
};

// What the user has asked of the pet through the menu. A hidden or paused pet
// stands still: no frames, no walking, no sensor rules. The control API keeps
// answering.
struct Presence {
    bool hidden = false;
    bool paused = false;
    Instant still_since{};  // meaningful while standing_still()
};

bool standing_still(const Presence& presence);

// What the menu shows besides the pet's presence.
struct TrayFacts {
    bool autostart = false;                       // the Run value "Tovana" is there
    bool checking_update = false;                 // a check of the menu's is still going
    std::optional<std::string> waiting_update{};  // a version that waits for the user (kirrin/update.h)
};

// The menu for the pet as it is now: its labels say what a click will do,
// 开机自动启动 has a check mark while the pet starts at log-on, and an update
// that waits for the user comes first.
TrayMenu tray_menu(const Presence& presence, const TrayFacts& facts);

// When the pet moves again, its clip schedule and sensor poll go on from where
// they stopped instead of catching up on the time it stood still.
void toggle_hidden(Presence& presence, PetState& state, Instant at);
void toggle_paused(Presence& presence, PetState& state, Instant at);
// The pet started again while it runs: shown if hidden, resumed if paused.
void bring_back(Presence& presence, PetState& state, Instant at);

// Platform (tray_win32.cpp).

// Adds the icon (the program's icon resource, tooltip TRAY_TIP) for the window;
// again after Explorer restarts. Whether the shell took it.
bool add_tray_icon(WindowHandle window);
void remove_tray_icon(WindowHandle window);
// The message Explorer broadcasts when it (re)creates the taskbar.
std::uint32_t taskbar_created_message();
// Shows the menu with its submenus at the cursor and waits for the user's choice.
std::optional<TrayPick> show_tray_menu(WindowHandle window, const TrayMenu& menu, const TrayChoices& choices);
void show_window(WindowHandle window, bool shown);

}  // namespace kirrin
