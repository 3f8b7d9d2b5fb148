/*
 * Builds the tray menu's contents as plain data and keeps the pet's clocks right across hiding and
 * pausing. Each function that changes Presence notes whether the pet stood still, changes the
 * flags, and leaves the comparison to set_still. The clocks therefore shift once per standstill,
 * however hiding and pausing overlap.
 */
#include "kirrin/tray.h"

#include "kirrin/choice.h"
#include "kirrin/state.h"

namespace kirrin {
namespace {

// Standing still ends: the schedule's origin moves on by the time it lasted.
void set_still(Presence& presence, PetState& state, Instant at, bool was_still) {
    const bool still = standing_still(presence);
    // Pausing a hidden pet, or showing a paused one, changes nothing here, so still_since keeps
    // the moment the standstill began.
    if (still == was_still) return;
    if (still) {
        presence.still_since = at;
        return;
    }
    // Stopped at 10 s and moving again at 25 s, both times move on by 15 s, and what was 2 s away
    // is still 2 s away.
    const auto stood = at - presence.still_since;
    state.clip_clock += stood;
    state.last_poll += stood;
}

}  // namespace

bool standing_still(const Presence& presence) { return presence.hidden || presence.paused; }

TrayMenu tray_menu(const Presence& presence, const TrayFacts& facts) {
    TrayMenu menu;
    // waiting_update is read only when it holds a version; without one the menu starts with the
    // settings entry.
    if (facts.waiting_update) menu.push_back({TrayCommand::update, "更新到 " + *facts.waiting_update});
    menu.push_back({TrayCommand::open_settings, "打开设置"});
    menu.push_back({TrayCommand::show_hide, presence.hidden ? "显示桌宠" : "隐藏桌宠"});
    menu.push_back({TrayCommand::pause_resume, presence.paused ? "继续" : "暂停"});
    menu.push_back({TrayCommand::autostart, "开机自动启动", facts.autostart});
    menu.push_back({TrayCommand::check_update, facts.checking_update ? "正在检查更新…" : "检查更新", false,
                    !facts.checking_update});
    menu.push_back({TrayCommand::quit, "退出"});
    return menu;
}

TrayChoices tray_choices(const std::vector<std::string>& names, std::size_t current, std::uint32_t size) {
    TrayChoices choices;
    for (std::size_t i = 0; i < names.size(); ++i) choices.characters.push_back({names[i], i == current});
    for (std::size_t i = 0; i < SIZES.size(); ++i) {
        choices.sizes.push_back(
            {std::string(SIZE_LABELS[i]) + "（" + std::to_string(SIZES[i]) + "%）", SIZES[i] == size});
    }
    return choices;
}

void toggle_hidden(Presence& presence, PetState& state, Instant at) {
    // Has to be read before the flag flips, or set_still would see no change.
    const bool was_still = standing_still(presence);
    presence.hidden = !presence.hidden;
    set_still(presence, state, at, was_still);
}

void bring_back(Presence& presence, PetState& state, Instant at) {
    const bool was_still = standing_still(presence);
    presence.hidden = false;
    presence.paused = false;
    set_still(presence, state, at, was_still);
}

void toggle_paused(Presence& presence, PetState& state, Instant at) {
    const bool was_still = standing_still(presence);
    presence.paused = !presence.paused;
    set_still(presence, state, at, was_still);
}

}  // namespace kirrin
