#include <gtest/gtest.h>

#include <chrono>

#include "kirrin/state.h"
#include "kirrin/tray.h"

using namespace kirrin;
using namespace std::chrono_literals;

namespace {

std::string labels(const TrayMenu& menu) {
    std::string out;
    for (const TrayItem& item : menu) out += std::string(item.label) + "|";
    return out;
}

TEST(TrayMenu, LabelsSayWhatAClickWillDo) {
    Presence p;
    EXPECT_EQ(labels(tray_menu(p)), "打开设置|隐藏桌宠|暂停|退出|");
    p.hidden = true;
    EXPECT_EQ(labels(tray_menu(p)), "打开设置|显示桌宠|暂停|退出|");
    p.paused = true;
    EXPECT_EQ(labels(tray_menu(p)), "打开设置|显示桌宠|继续|退出|");
    const TrayMenu menu = tray_menu(p);
    EXPECT_EQ(menu[0].command, TrayCommand::open_settings);
    EXPECT_EQ(menu[1].command, TrayCommand::show_hide);
    EXPECT_EQ(menu[2].command, TrayCommand::pause_resume);
    EXPECT_EQ(menu[3].command, TrayCommand::quit);
}

TEST(TrayMenu, AWaitingUpdateComesFirst) {
    const TrayMenu menu = tray_menu(Presence{}, "0.2.0");
    EXPECT_EQ(labels(menu), "更新到 0.2.0|打开设置|隐藏桌宠|暂停|退出|");
    EXPECT_EQ(menu[0].command, TrayCommand::update);
    EXPECT_EQ(labels(tray_menu(Presence{}, std::nullopt)), "打开设置|隐藏桌宠|暂停|退出|");
}

// The schedule goes on from where it stopped, by exactly the time the pet stood
// still, however pausing and hiding overlap.
TEST(TrayPresence, StandingStillShiftsTheScheduleByItsLengthOnly) {
    const Instant t0{};
    const struct {
        const char* why;
        std::vector<std::pair<char, std::chrono::seconds>> steps;  // 'p' pause toggle, 'h' hide toggle, at
        bool still;
        std::chrono::seconds shift;
    } cases[] = {
        {"pause and resume", {{'p', 10s}, {'p', 13s}}, false, 3s},
        {"hide and show", {{'h', 1s}, {'h', 8s}}, false, 7s},
        {"paused, hidden, resumed, shown", {{'p', 1s}, {'h', 2s}, {'p', 4s}, {'h', 9s}}, false, 8s},
        {"hidden while paused, still hidden", {{'p', 1s}, {'h', 2s}, {'p', 4s}}, true, 0s},
        {"twice", {{'p', 1s}, {'p', 2s}, {'h', 5s}, {'h', 9s}}, false, 5s},
        {"still paused", {{'p', 3s}}, true, 0s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PetState state;
        state.clip_clock = t0 + 100s;
        state.last_poll = t0 + 50s;
        Presence presence;
        for (const auto& [what, at] : c.steps) {
            if (what == 'p') toggle_paused(presence, state, t0 + at);
            else toggle_hidden(presence, state, t0 + at);
        }
        EXPECT_EQ(standing_still(presence), c.still);
        EXPECT_EQ(state.clip_clock, t0 + 100s + c.shift);
        EXPECT_EQ(state.last_poll, t0 + 50s + c.shift);
    }
}

}  // namespace
