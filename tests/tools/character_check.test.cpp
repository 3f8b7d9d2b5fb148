// The character checks: each case is a mappings.json and the clips it names,
// with the problem lines the check must give (and no others).

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kirrin/mappings.h"
#include "tools/authoring/character_check.h"

namespace {

using authoring::ClipFacts;
using authoring::Problem;
using authoring::Severity;

// A clip the pet plays well: 126 frames of 192 x 192 beside the matte.
ClipFacts good_clip(std::uint64_t pictures = 126) { return ClipFacts{pictures, 384, 192, false, 8, true}; }

struct Case {
    const char* label;
    const char* mappings;
    std::map<std::string, ClipFacts> clips;  // missing names fail to open
    std::vector<std::string> expected;       // "error: ..." or "warning: ..." text beginnings
};

std::vector<std::string> run(const Case& c) {
    const common::Result<kirrin::Mappings> m = kirrin::parse_mappings(c.mappings, "mappings.json");
    EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error());
    if (!m) return {};
    const auto lookup = [&](const std::string& file) -> common::Result<ClipFacts> {
        const auto found = c.clips.find(file);
        if (found == c.clips.end()) return common::err("cannot open " + file);
        return found->second;
    };
    std::vector<std::string> lines;
    for (const Problem& p : authoring::check_character(*m, lookup)) {
        lines.push_back(std::string(p.severity == Severity::error ? "error: " : "warning: ") + p.text);
    }
    return lines;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"a sound character",
         R"({"root_action":"stand","actions":{"stand":{"file":"s","loop":true},
             "go_left":{"file":"w","walk":"left"},"go_right":{"file":"w","walk":"right"}},
             "events":{"r":{"type":"stand_repeat","count":4},"c":{"type":"control_request"}},
             "rules":[{"event":"r","edge":"rising","from":"stand","play":"go_left_or_right"}]})",
         {{"s", good_clip(72)}, {"w", good_clip()}},
         {}},
        {"root that is no action",
         R"({"root_action":"idle","actions":{"stand":{"file":"s","loop":true}}})",
         {{"s", good_clip()}},
         {"error: root_action 'idle' is not an action"}},
        {"one-shot root",
         R"({"root_action":"stand","actions":{"stand":{"file":"s"}}})",
         {{"s", good_clip()}},
         {"warning: root_action 'stand' does not loop"}},
        {"clip that does not open, and a next that names nothing",
         R"({"root_action":"stand","actions":{"stand":{"file":"s","loop":true},"wave":{"file":"gone","next":"nap"}}})",
         {{"s", good_clip()}},
         {"error: action 'wave': next 'nap' is not an action", "error: action 'wave': cannot open gone"}},
        {"next on a looping action",
         R"({"root_action":"stand","actions":{"stand":{"file":"s","loop":true,"next":"stand"}}})",
         {{"s", good_clip()}},
         {"warning: action 'stand': loops, so its next 'stand' is never used"}},
        {"empty, 10-bit, odd-sized and size-changing clips",
         R"({"root_action":"a","actions":{"a":{"file":"a","loop":true},"b":{"file":"b"},"c":{"file":"c"},"d":{"file":"d"}}})",
         {{"a", ClipFacts{0, 0, 0, false, 8, true}},
          {"b", ClipFacts{10, 384, 192, false, 10, true}},
          {"c", ClipFacts{10, 30, 192, false, 8, true}},
          {"d", ClipFacts{10, 384, 192, true, 8, true}}},
         {"error: action 'a': the clip decodes to no pictures", "error: action 'b': the clip is 10-bit",
          "error: action 'c': picture 30x192", "error: action 'd': the pictures change size"}},
        {"walks too short for their windows, at 24 and 30 fps",
         R"({"root_action":"stand","actions":{"stand":{"file":"s","loop":true},
             "go_left":{"file":"short","walk":"left","loop":true},
             "go_right":{"file":"w","walk":"right","fps":30}}})",
         {{"s", good_clip()}, {"short", good_clip(8)}, {"w", good_clip(126)}},
         {"error: action 'go_left': 8 frames, but at 24 fps the window walks during frames 20-115; "
          "the pet would never move (make it at least 116 frames)",
          "error: action 'go_right': 126 frames, but at 30 fps the window walks during frames 20-140; "
          "the walk would stop after 106 of 121 frames (make it at least 141 frames)"}},
        {"a walk that is no side, and a bad rate",
         R"({"root_action":"stand","fps":-1,"actions":{"stand":{"file":"s","loop":true},"go":{"file":"s","walk":"up","fps":0}}})",
         {{"s", good_clip()}},
         {"error: the file-wide fps: fps -1 is not a positive number",
          "error: action 'go': fps 0 is not a positive number",
          "error: action 'go': walk 'up' is neither 'left' nor 'right'"}},
        {"events that never fire",
         R"({"root_action":"stand","actions":{"stand":{"file":"s","loop":true}},
             "events":{"typo":{"type":"trae_mouse_focuss"},"rep":{"type":"stand_repeat"}}})",
         {{"s", good_clip()}},
         {"error: event 'rep': stand_repeat without a count never fires",
          "warning: event 'typo': type 'trae_mouse_focuss' is not one the pet knows"}},
        {"the new types, set up as they work",
         R"({"root_action":"stand","actions":{"stand":{"file":"s","loop":true}},
             "events":{"poke":{"type":"clicked"},"double":{"type":"clicked","count":2},"carry":{"type":"carried"},
                       "pet":{"type":"stroked","count":3,"note":"petting"},"away":{"type":"person_away","seconds":300},
                       "night":{"type":"time_of_day","from":"23:00","to":"06:00"},
                       "code":{"type":"program_window","program":"Code.exe","where":"front"}}})",
         {{"s", good_clip()}},
         {}},
        {"the new types, with settings that cannot work",
         R"({"root_action":"stand","actions":{"stand":{"file":"s","loop":true}},
             "events":{"a":{"type":"clicked","count":0},"b":{"type":"person_away","seconds":0},
                       "c":{"type":"time_of_day","from":"23:00","to":"6:00"},"d":{"type":"time_of_day"},
                       "e":{"type":"program_window","program":""},
                       "f":{"type":"program_window","program":"C:\\Apps\\Code.exe"},
                       "g":{"type":"program_window","program":"Code.exe","where":"top"},
                       "h":{"type":"time_of_day","from":"08:00","to":"08:00"}}})",
         {{"s", good_clip()}},
         {"error: event 'a': clicked with count 0 never fires", "error: event 'b': person_away needs seconds",
          "error: event 'c': time_of_day needs from and to", "error: event 'd': time_of_day needs from and to",
          "error: event 'e': program_window needs program", "error: event 'f': program_window needs program",
          "error: event 'g': program_window needs program", "warning: event 'h': from and to are the same time"}},
        {"typos in types and keys",
         R"({"root_action":"stand","actions":{"stand":{"file":"s","loop":true}},
             "events":{"a":{"type":"clickd"},"b":{"type":"person_away","secnds":60,"seconds":60},
                       "c":{"type":"carried","count":2},"d":{"type":"stroked","from":"23:00"},
                       "e":{"type":"trae_mouse_focus","note":"fine","comment":"not a note"}}})",
         {{"s", good_clip()}},
         {"warning: event 'a': type 'clickd' is not one the pet knows",
          "warning: event 'b': key 'secnds' means nothing to the pet (a person_away event reads 'seconds';",
          "warning: event 'c': a carried event does not use count (a carried event reads none;",
          "warning: event 'd': key 'from' means nothing to the pet (a stroked event reads 'count';",
          "warning: event 'e': key 'comment' means nothing to the pet"}},
        {"rules that name nothing",
         R"({"root_action":"stand","actions":{"stand":{"file":"s","loop":true}},
             "events":{"r":{"type":"stand_repeat","count":2}},
             "rules":[{"event":"r","edge":"falling","from":"*","play":"go_left_or_right"},
                      {"event":"x","edge":"up","from":"sit","play":"dance"}]})",
         {{"s", good_clip()}},
         {"error: rule 0: stand_repeat only rises",
          "error: rule 0: plays go_left_or_right, but there is no action 'go_left'",
          "error: rule 0: plays go_left_or_right, but there is no action 'go_right'",
          "error: rule 1: event 'x' does not exist", "error: rule 1: edge 'up' is neither",
          "error: rule 1: from 'sit' is not an action", "error: rule 1: play 'dance' is not an action"}},
    };
    return all;
}

TEST(CharacterCheck, GivesEachProblemOnceInOrder) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.label);
        const std::vector<std::string> got = run(c);
        ASSERT_EQ(got.size(), c.expected.size()) << ::testing::PrintToString(got);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].rfind(c.expected[i], 0), 0U) << got[i] << "\n  expected it to start with\n"
                                                          << c.expected[i];
        }
    }
}

TEST(CharacterCheck, WalkWindowEndsAreTheFramesThePetWalks) {
    // One frame short of the window's end is an error; reaching it is not.
    for (const auto& [walk, fps, needed] :
         {std::tuple{"left", 24.0, 116}, {"right", 24.0, 113}, {"right", 60.0, 281}, {"left", 12.5, 60}}) {
        SCOPED_TRACE(std::string(walk) + " at " + std::to_string(fps));
        const std::string text = std::string(R"({"root_action":"w","actions":{"w":{"file":"w","loop":true,"walk":")") +
                                 walk + R"(","fps":)" + std::to_string(fps) + "}}}";
        for (const int frames : {needed - 1, needed}) {
            Case c{"", text.c_str(), {{"w", good_clip(static_cast<std::uint64_t>(frames))}}, {}};
            EXPECT_EQ(run(c).size(), frames < needed ? 1U : 0U) << frames << " frames";
        }
    }
}

}  // namespace
