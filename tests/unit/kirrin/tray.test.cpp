/*
 * Checks what the tray menu offers and how pausing and hiding move the pet's schedule, with plain
 * values and no real tray. The menu tests flatten a whole menu into one string, so that order,
 * check marks and greyed entries are compared in one go. The presence test replays a list of
 * toggles at made-up times on a fresh state and compares the schedule once, after the last step.
 * The choices of character and size are tested on their own at the end.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "kirrin/state.h"
#include "kirrin/tray.h"

using namespace kirrin;
using namespace std::chrono_literals;

namespace {

// Every item closes with a bar, so a missing, extra or reordered entry changes the string. A check
// mark or the grey mark goes between the label and its bar.
std::string labels(const TrayMenu& menu) {
    std::string out;
    for (const TrayItem& item : menu) {
        out += std::string(item.label) + (item.checked ? "✓" : "") + (item.enabled ? "" : "(灰)") + "|";
    }
    return out;
}

TEST(TrayMenu, LabelsSayWhatAClickWillDo) {
    const struct {
        const char* why;
        Presence presence;
        TrayFacts facts;
        std::string labels;
    } cases[] = {
        {"as it starts", {}, {}, "打开设置|隐藏桌宠|暂停|开机自动启动|检查更新|退出|"},
        {"hidden", {true, false}, {}, "打开设置|显示桌宠|暂停|开机自动启动|检查更新|退出|"},
        {"hidden and paused", {true, true}, {}, "打开设置|显示桌宠|继续|开机自动启动|检查更新|退出|"},
        {"starting at log-on", {}, {true, false}, "打开设置|隐藏桌宠|暂停|开机自动启动✓|检查更新|退出|"},
        {"checking", {}, {false, true}, "打开设置|隐藏桌宠|暂停|开机自动启动|正在检查更新…(灰)|退出|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(labels(tray_menu(c.presence, c.facts)), c.labels);
    }
    // The labels vary with the state, so the commands behind them are compared separately, here
    // for the default menu.
    std::vector<TrayCommand> commands;
    for (const TrayItem& item : tray_menu({}, {})) commands.push_back(item.command);
    EXPECT_EQ(commands, (std::vector{TrayCommand::open_settings, TrayCommand::show_hide, TrayCommand::pause_resume,
                                     TrayCommand::autostart, TrayCommand::check_update, TrayCommand::quit}));
}

// A waiting version adds an entry in front and leaves the rest in order. With nullopt that entry
// is gone, even when both flags are set.
TEST(TrayMenu, AWaitingUpdateComesFirst) {
    const TrayMenu menu = tray_menu(Presence{}, TrayFacts{false, false, "0.2.0"});
    EXPECT_EQ(labels(menu), "更新到 0.2.0|打开设置|隐藏桌宠|暂停|开机自动启动|检查更新|退出|");
    EXPECT_EQ(menu[0].command, TrayCommand::update);
    EXPECT_EQ(labels(tray_menu(Presence{}, TrayFacts{true, true, std::nullopt})),
              "打开设置|隐藏桌宠|暂停|开机自动启动✓|正在检查更新…(灰)|退出|");
}

// The schedule goes on from where it stopped, by exactly the time the pet stood
// still, however pausing and hiding overlap.
TEST(TrayPresence, StandingStillShiftsTheScheduleByItsLengthOnly) {
    const Instant t0{};
    const struct {
        const char* why;
        // 'p' pause toggle, 'h' hide toggle, 'b' brought back by a second start; at
        std::vector<std::pair<char, std::chrono::seconds>> steps;
        bool still;
        // The expected move of both times. Overlapping stretches count once: paused at 1 s, hidden
        // at 2 s, resumed at 4 s and shown at 9 s is one stretch of 8 s, not 3 s plus 7 s. While
        // the pet still stands at the end, nothing has been added yet.
        std::chrono::seconds shift;
    } cases[] = {
        {"pause and resume", {{'p', 10s}, {'p', 13s}}, false, 3s},
        {"hide and show", {{'h', 1s}, {'h', 8s}}, false, 7s},
        {"paused, hidden, resumed, shown", {{'p', 1s}, {'h', 2s}, {'p', 4s}, {'h', 9s}}, false, 8s},
        {"hidden while paused, still hidden", {{'p', 1s}, {'h', 2s}, {'p', 4s}}, true, 0s},
        {"twice", {{'p', 1s}, {'p', 2s}, {'h', 5s}, {'h', 9s}}, false, 5s},
        {"still paused", {{'p', 3s}}, true, 0s},
        {"paused, brought back", {{'p', 1s}, {'b', 4s}}, false, 3s},
        {"hidden and paused, brought back", {{'h', 1s}, {'p', 2s}, {'b', 6s}}, false, 5s},
        {"brought back while moving", {{'b', 3s}, {'p', 5s}, {'p', 6s}}, false, 1s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PetState state;
        // The two times start at different offsets, so setting one from the other would show up;
        // both have to move by the same amount.
        state.clip_clock = t0 + 100s;
        state.last_poll = t0 + 50s;
        Presence presence;
        for (const auto& [what, at] : c.steps) {
            if (what == 'p') toggle_paused(presence, state, t0 + at);
            else if (what == 'h') toggle_hidden(presence, state, t0 + at);
            else bring_back(presence, state, t0 + at);
        }
        EXPECT_EQ(standing_still(presence), c.still);
        if (!c.still) {
            // A single bring_back has to clear both flags, as in the case that is hidden and
            // paused before it.
            EXPECT_FALSE(presence.hidden || presence.paused);
        }
        EXPECT_EQ(state.clip_clock, t0 + 100s + c.shift);
        EXPECT_EQ(state.last_poll, t0 + 50s + c.shift);
    }
}

}  // namespace

TEST(TrayChoices, MarkTheCurrentCharacterAndSize) {
    // The current character is given by its index from 0, so 1 is Kiwi, and the size by its
    // percentage.
    const TrayChoices choices = tray_choices({"默认角色", "Kiwi", "Mint"}, 1, 150);
    ASSERT_EQ(choices.characters.size(), 3u);
    EXPECT_EQ(choices.characters[1].label, "Kiwi");
    EXPECT_FALSE(choices.characters[0].checked);
    EXPECT_TRUE(choices.characters[1].checked);
    EXPECT_FALSE(choices.characters[2].checked);
    ASSERT_EQ(choices.sizes.size(), 4u);
    std::string sizes;
    for (const TrayChoice& c : choices.sizes) sizes += c.label + (c.checked ? "*" : "") + "|";
    EXPECT_EQ(sizes, "小（75%）|中（100%）|大（150%）*|特大（200%）|");
    // A size that is no longer offered marks none.
    for (const TrayChoice& c : tray_choices({"默认角色"}, 0, 120).sizes) EXPECT_FALSE(c.checked);
}
