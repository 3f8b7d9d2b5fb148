/*
 * Goes through a character's mappings and gathers what would go wrong when the pet plays them, as
 * errors and warnings, without stopping at the first. check_character looks at the root action and
 * the file-wide rate, then hands one Report through the checks of actions, events and rules, which
 * add to it in that order. Facts about clips come from the lookup the caller passes in, and rates,
 * walk windows and event settings from the kirrin functions. Actions and events are copied into
 * sorted maps, so that the same mappings give the messages in the same order each time.
 */
#include "tools/authoring/character_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <span>

#include "kirrin/event_types.h"
#include "kirrin/state.h"

namespace authoring {
namespace {

using kirrin::Mappings;

// A value for a rule's play that stands for two actions, go_left and go_right, and so is not
// looked up as an action itself.
constexpr std::string_view EITHER_WAY = "go_left_or_right";
constexpr std::string_view ANY_ACTION = "*";
constexpr std::string_view NOTE_KEY = "note";
// Smallest side of the colour image in pixels. For the width it is compared with half the picture,
// as the matte takes the other half.
constexpr std::uint32_t MIN_SIDE = 16;
// After its window a walk should only turn back; longer, the pet stands still
// while the clip goes on stepping.
constexpr double MAX_WALK_TAIL_SECONDS = 1.0;
// Rates closer than this are one rate written two ways (23.976 and 24000/1001).
constexpr double SAME_RATE = 0.005;

struct Report {
    std::vector<Problem> problems;
    void error(std::string text) { problems.push_back({Severity::error, std::move(text)}); }
    void warning(std::string text) { problems.push_back({Severity::warning, std::move(text)}); }
};

std::string in_quotes(std::string_view name) { return "'" + std::string(name) + "'"; }

// to_string writes six decimals, and the zeros at the end are dropped: 23.976000 becomes 23.976.
// For 24.000000 the point is left at the end and goes too, giving 24.
std::string number(double v) {
    std::string text = std::to_string(v);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Two decimals at most: 1.5 gives "1.5 s", and 0.004 is rounded to 0.00 and gives "0 s".
std::string seconds(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    std::string out = text;
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
    return out + " s";
}

std::string sidecar_name(const std::string& file) {
    // Either kind of slash ends the folder part, so "clips/walk.mp4" gives
    // "walk.mp4_hevc.h265.json". The name is used in messages only; nothing is opened here.
    const std::size_t slash = file.find_last_of("/\\");
    return (slash == std::string::npos ? file : file.substr(slash + 1)) + "_hevc.h265.json";
}

// The rate the pet plays the action at: its frame interval, as ticks are whole.
double played_fps(const Mappings& m, const std::string& name) {
    // A rate whose interval is not a whole number of ticks comes back slightly changed. The walk
    // window is worked out from this rate, while messages name the rate as it was set.
    const std::int64_t interval = kirrin::frame_interval_for(kirrin::fps_for(m, name));
    return static_cast<double>(kirrin::TICKS_PER_SECOND) / static_cast<double>(interval);
}

void check_rate(Report& r, const std::string& where, const std::optional<double>& fps) {
    // No fps is fine and passes. Infinity is greater than 0, so it needs the isfinite test to be
    // caught.
    if (fps && !(std::isfinite(*fps) && *fps > 0)) {
        r.error(where + ": fps " + number(*fps) + " is not a positive number; the pet plays it at 24");
    }
}

void check_picture(Report& r, const std::string& where, const ClipFacts& c) {
    // The pet refuses pictures of any other format, so such a clip gives it none
    // either: the format says why.
    const bool format_known = c.bits_per_pixel != 0;
    if (format_known && (c.bits_per_pixel != 8 || !c.all_420)) {
        r.error(where + ": the clip is " + std::to_string(c.bits_per_pixel) + "-bit" +
                (c.all_420 ? "" : ", not 4:2:0") + "; the pet plays 8-bit 4:2:0 HEVC only");
        // The format already explains why there are no pictures, so a second error about the same
        // cause is left out.
        if (c.pictures == 0) return;
    }
    if (c.pictures == 0) {
        r.error(where + ": the clip decodes to no pictures; the pet would skip the action");
        return;
    }
    // The width holds the colour image and its matte side by side, so it must divide by 4 for each
    // half to be even: 34 would give halves of 17. The smallest picture that passes is 32 x 16.
    if (c.width % 4 != 0 || c.width / 2 < MIN_SIDE || c.height < MIN_SIDE || c.height % 2 != 0) {
        r.error(where + ": picture " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                " is not an even colour image of at least 16 x 16 beside its matte");
    }
    if (c.sizes_vary) r.error(where + ": the pictures change size within the clip");
}

void check_walk(Report& r, const std::string& where, const Mappings& m, const std::string& name,
                const std::string& walk, std::uint64_t pictures) {
    const double fps = played_fps(m, name);
    const std::optional<kirrin::WalkFrames> window = kirrin::walk_frames(walk, fps);
    if (!window) {
        r.error(where + ": walk " + in_quotes(walk) + " is neither 'left' nor 'right'; the pet would not move");
        return;
    }
    // last is the index of a frame and counts as part of the window, so a window of frames 10-29
    // needs 30 pictures.
    const auto needed = static_cast<std::uint64_t>(window->last + 1);
    const double nominal = kirrin::fps_for(m, name);
    std::string text = where + ": " + std::to_string(pictures) + " frames, but at " + number(nominal) +
                       " fps the window walks during frames " + std::to_string(window->first) + "-" +
                       std::to_string(window->last);
    if (pictures >= needed) {
        // The tail may last one second at the set rate, rounded down to whole frames. With 30
        // needed at 24 fps, 30 to 54 pictures pass without a word, and 55 give a warning about the
        // last 25.
        const std::uint64_t longest = needed + static_cast<std::uint64_t>(std::floor(MAX_WALK_TAIL_SECONDS * nominal));
        if (pictures <= longest) return;
        const std::uint64_t tail = pictures - needed;
        r.warning(text + " (" + seconds(static_cast<double>(window->first) / fps) + " to " +
                  seconds(static_cast<double>(needed) / fps) + "); the pet would stand still for the last " +
                  std::to_string(tail) + " frames (" + seconds(static_cast<double>(tail) / fps) + ") (make it " +
                  std::to_string(needed) + " to " + std::to_string(longest) + " frames)");
        return;
    }
    text += "; ";
    // first is an index too: a clip of 10 pictures ends at frame 9, before a window of 10-29
    // begins. With 20 pictures the walk would stop after 10 of 20 frames.
    if (pictures <= static_cast<std::uint64_t>(window->first)) {
        text += "the pet would never move";
    } else {
        text += "the walk would stop after " + std::to_string(pictures - static_cast<std::uint64_t>(window->first)) +
                " of " + std::to_string(window->last - window->first + 1) + " frames";
    }
    r.error(text + " (make it at least " + std::to_string(needed) + " frames)");
}

// A clip carries no timing: what its sidecar says it was made at is the only
// hint that the action's fps was forgotten.
void check_made_rate(Report& r, const std::string& where, const Mappings& m, const std::string& name,
                     const std::string& file, const ClipFacts& c) {
    if (c.unreadable_sidecar) {
        r.warning(where + ": " + *c.unreadable_sidecar + "; the rate the clip was made at is not known");
        return;
    }
    // Without a recorded rate there is nothing to compare, and that alone is no problem.
    if (!c.made) return;
    const std::string sidecar = sidecar_name(file);
    // A different number of frames shows that the sidecar does not belong to this clip, so its
    // rate is not compared at all.
    if (c.made->frames != c.pictures) {
        r.warning(where + ": " + sidecar + " gives " + std::to_string(c.made->frames) + " frames, but the clip has " +
                  std::to_string(c.pictures) + ", so it was written for another clip (convert the clip again)");
        return;
    }
    const double plays = kirrin::fps_for(m, name);
    const double made = c.made->fps;
    // Also leaves when the rate cannot be divided by, as happens below. The tolerance is relative:
    // at 24 fps it is 0.12, so 23.976 counts as the same rate and 25 does not.
    if (!(std::isfinite(plays) && plays > 0) || std::abs(plays - made) <= SAME_RATE * made) return;
    const double frames = static_cast<double>(c.pictures);
    // The number of frames is fixed, so a wrong rate changes how long they last: 48 frames made at
    // 12 fps and played at 24 take 2 s instead of 4.
    r.warning(where + ": the clip was made at " + number(made) + " fps (" + sidecar + "), but the action plays at " +
              number(plays) + " fps, so its " + std::to_string(c.pictures) + " frames last " + seconds(frames / plays) +
              " instead of " + seconds(frames / made) + " (give the action \"fps\": " + number(made) + ")");
}

void check_actions(Report& r, const Mappings& m, const ClipLookup& clips) {
    const std::map<std::string, kirrin::ActionDef> sorted(m.actions.begin(), m.actions.end());
    for (const auto& [name, a] : sorted) {
        const std::string where = "action " + in_quotes(name);
        check_rate(r, where, a.fps);
        if (a.next) {
            // A looping action never gets to its next, so whether that names an action is not
            // checked as well.
            if (a.loop) {
                r.warning(where + ": loops, so its next " + in_quotes(*a.next) + " is never used");
            } else if (!m.actions.contains(*a.next)) {
                r.error(where + ": next " + in_quotes(*a.next) + " is not an action; the pet would play " +
                        in_quotes(m.root_action) + " instead");
            }
        }
        // Asked once per action, so a file used by two actions is looked up twice and its problems
        // are reported under both names.
        const common::Result<ClipFacts> facts = clips(a.file);
        if (!facts) {
            r.error(where + ": " + facts.error());
            continue;
        }
        check_picture(r, where, *facts);
        // With no pictures, comparing frame counts would only repeat, in other words, what
        // check_picture has reported.
        if (facts->pictures == 0) continue;
        check_made_rate(r, where, m, name, a.file, *facts);
        if (a.walk) check_walk(r, where, m, name, *a.walk, facts->pictures);
    }
}

std::string key_list(std::span<const std::string_view> keys) {
    std::string text;
    for (const std::string_view key : keys) {
        // "type" is left out, since the message around the list already names the type.
        if (key == "type") continue;
        text += (text.empty() ? "" : ", ") + in_quotes(key);
    }
    return text.empty() ? "none" : text;
}

// Keys the type does not read: a typo, or a setting of another type.
void check_keys(Report& r, const std::string& where, const kirrin::EventDef& e) {
    const std::span<const std::string_view> keys = kirrin::keys_of(e.type);
    const auto reads = [&keys](std::string_view key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
    const std::string own = " (a " + e.type + " event reads " + key_list(keys) + "; notes go in 'note')";
    // count is a field of its own in EventDef and not one of the settings, so the loop below would
    // not see it.
    if (e.count && !reads("count")) r.warning(where + ": a " + e.type + " event does not use count" + own);
    for (const common::json::Member& member : e.settings) {
        if (member.key == NOTE_KEY || reads(member.key)) continue;
        r.warning(where + ": key " + in_quotes(member.key) + " means nothing to the pet" + own);
    }
}

// Settings with which the event never fires.
void check_settings(Report& r, const std::string& where, const kirrin::EventDef& e) {
    const std::string_view type = e.type;
    // The branches exclude each other by type, so an event gets at most one problem from here.
    // Types not named pass without a check.
    if (type == kirrin::STAND_REPEAT && !e.count) {
        r.error(where + ": stand_repeat without a count never fires");
    } else if (type == kirrin::CLICKED && kirrin::click_count(e) == 0) {
        r.error(where + ": clicked with count 0 never fires (1: a click, 2: a double click)");
    } else if (type == kirrin::PERSON_AWAY && !kirrin::away_time(e)) {
        r.error(where + ": person_away needs seconds, a positive number; without it the event never fires");
    } else if (type == kirrin::TIME_OF_DAY) {
        // Equal times still make a span that can be used, so they give a warning, while times that
        // cannot be read are an error.
        const std::optional<kirrin::DaySpan> span = kirrin::day_span(e);
        if (!span) {
            r.error(
                where +
                ": time_of_day needs from and to as \"HH:MM\" (00:00 to 23:59); without them the event never fires");
        } else if (span->from == span->to) {
            r.warning(where + ": from and to are the same time, so the span is the whole day");
        }
    } else if (type == kirrin::PROGRAM_WINDOW && !kirrin::program_watch(e)) {
        r.error(where +
                ": program_window needs program, an executable's file name such as \"Code.exe\" (no folder), "
                "and where, if given, \"pointer\" or \"front\"; without them the event never fires");
    }
}

void check_events(Report& r, const Mappings& m) {
    const std::map<std::string, kirrin::EventDef> sorted(m.events.begin(), m.events.end());
    for (const auto& [name, e] : sorted) {
        const std::string where = "event " + in_quotes(name);
        // control_request is the documented way to name a type that never fires,
        // for rules that only grant control requests.
        if (kirrin::keys_of(e.type).empty()) {
            if (e.type != "control_request") {
                r.warning(where + ": type " + in_quotes(e.type) +
                          " is not one the pet knows, so it never fires (control_request says so on purpose)");
            }
            // With no known keys, each setting would be reported as meaningless, so the key and
            // settings checks are skipped.
            continue;
        }
        check_settings(r, where, e);
        check_keys(r, where, e);
    }
}

void check_rules(Report& r, const Mappings& m) {
    for (std::size_t n = 0; n < m.rules.size(); ++n) {
        const kirrin::Rule& rule = m.rules[n];
        // Rules have no names, so messages give their position, counted from 0.
        const std::string where = "rule " + std::to_string(n);
        const auto event = m.events.find(rule.event);
        // A missing event does not end the checks of the rule. Its iterator must not be
        // dereferenced, however, so the stand_repeat test below asks for the event's existence
        // again.
        if (event == m.events.end()) r.error(where + ": event " + in_quotes(rule.event) + " does not exist");
        if (rule.edge != "rising" && rule.edge != "falling") {
            r.error(where + ": edge " + in_quotes(rule.edge) + " is neither 'rising' nor 'falling'");
        } else if (event != m.events.end() && event->second.type == "stand_repeat" && rule.edge == "falling") {
            r.error(where + ": stand_repeat only rises, so this falling rule never fires");
        }
        if (rule.from != ANY_ACTION && !m.actions.contains(rule.from)) {
            r.error(where + ": from " + in_quotes(rule.from) + " is not an action");
        }
        if (rule.play == EITHER_WAY) {
            // Both sides must exist, and each one missing gets an error of its own.
            for (const char* side : {"go_left", "go_right"}) {
                if (!m.actions.contains(side)) {
                    r.error(where + ": plays go_left_or_right, but there is no action " + in_quotes(side));
                }
            }
        } else if (!m.actions.contains(rule.play)) {
            r.error(where + ": play " + in_quotes(rule.play) + " is not an action; the pet would play " +
                    in_quotes(m.root_action) + " instead");
        }
    }
}

}  // namespace

std::vector<Problem> check_character(const Mappings& m, const ClipLookup& clips) {
    Report r;
    const auto root = m.actions.find(m.root_action);
    if (root == m.actions.end()) {
        r.error("root_action " + in_quotes(m.root_action) + " is not an action");
    } else if (!root->second.loop) {
        // The action exists, so this is only a warning; a missing root action is an error, because
        // other actions and rules fall back on it.
        r.warning("root_action " + in_quotes(m.root_action) +
                  " does not loop: control requests are refused while it plays");
    }
    check_rate(r, "the file-wide fps", m.fps);
    check_actions(r, m, clips);
    check_events(r, m);
    check_rules(r, m);
    // A member of a local object is not moved on return by itself, so without std::move the whole
    // list would be copied.
    return std::move(r.problems);
}

}  // namespace authoring
