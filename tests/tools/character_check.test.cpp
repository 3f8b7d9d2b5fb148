// The character checks: each case is a mappings.json and the clips it names,
// with the problem lines the check must give (and no others).

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kirrin/mappings.h"
#include "tools/authoring/character_check.h"
#include "tools/authoring/clip_sidecar.h"

namespace {

using authoring::ClipFacts;
using authoring::ClipMaking;
using authoring::Problem;
using authoring::Severity;

// Describes a clip by its decoded facts alone: the two sidecar fields stay as ClipFacts sets them
// by default. The last two arguments are there for the clips the check must refuse, such as
// clip(10, 384, 192, true), whose pictures change size, and clip(10, 384, 192, false, 10), which
// is 10-bit.
ClipFacts clip(std::uint64_t pictures, std::uint32_t width, std::uint32_t height, bool sizes_vary = false,
               int bits = 8) {
    ClipFacts c;
    c.pictures = pictures;
    c.width = width;
    c.height = height;
    c.sizes_vary = sizes_vary;
    c.bits_per_pixel = bits;
    return c;
}

// A clip the pet plays well: 126 frames of 192 x 192 beside the matte.
ClipFacts good_clip(std::uint64_t pictures = 126) { return clip(pictures, 384, 192); }

// The same, with the sidecar convert-clip writes: made at fps, of frames frames
// (by default the clip's own count).
ClipFacts made_at(double fps, std::uint64_t pictures = 126, std::optional<std::uint64_t> frames = {}) {
    ClipFacts c = good_clip(pictures);
    // When frames is left out, the sidecar and the clip agree on the count. Passing it makes them
    // disagree: made_at(12, 72, 48) is a clip of 72 pictures whose sidecar speaks of 48, which the
    // check takes as a sidecar written for another clip.
    c.made = ClipMaking{fps, frames.value_or(pictures)};
    return c;
}

// Only the reason is set, not made, because a sidecar that could not be read gives no rate to
// compare. The check quotes why word for word in its warning, so the text passed here has to turn
// up again in the expected line.
ClipFacts unreadable_sidecar(std::string why) {
    ClipFacts c = good_clip(48);
    c.unreadable_sidecar = std::move(why);
    return c;
}

// One row of the table. The keys of clips are the file values after JSON decoding: "D:\\art\\w"
// inside a raw-string mapping and "D:\\art\\w" as an ordinary C++ literal both come to D:\art\w,
// so the lookup finds it.
struct Case {
    const char* label;
    const char* mappings;
    std::map<std::string, ClipFacts> clips;  // missing names fail to open
    // In the order the check gives them. Beginnings are enough, so a long message can be cut where
    // its tail does not matter, but each problem needs its own entry because the counts are
    // compared too.
    std::vector<std::string> expected;       // "error: ..." or "warning: ..." text beginnings
};

// Parses the mappings with the pet's own parser, runs the check with clips answered from the case
// instead of from disk, and flattens each problem to one line that carries its severity, so that a
// wrong severity fails the comparison as surely as wrong text.
std::vector<std::string> run(const Case& c) {
    const common::Result<kirrin::Mappings> m = kirrin::parse_mappings(c.mappings, "mappings.json");
    // EXPECT rather than ASSERT, since ASSERT leaves with a plain return and this function has a
    // value to give. The failure is still recorded, so a case that expects no problems cannot pass
    // on mappings that did not parse.
    EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error());
    if (!m) return {};
    // The return type is spelled out because the two returns have different types. The error text
    // matters: the check puts it behind the action's name, as in "error: action 'wave': cannot
    // open gone".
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

// Built on the first call and kept for the rest of the run, so the reference stays valid. Expected
// lines follow the check's order, not the JSON's: actions and events come sorted by name ('nap'
// before 'wave', 'rep' before 'typo', though written the other way round), and the file-wide fps
// comes before any action.
const std::vector<Case>& cases() {
    // Frames count from 0 in the walk cases. At 30 fps the window walks during 20-140, which is
    // 121 frames; a clip of 126 ends at frame 125, so 106 of them walk and 141 are needed. At 12
    // fps the window ends at frame 57, so a clip of 116 stands still for frames 58-115: 58 frames,
    // or 4.83 s. Up to one second of standing is accepted, hence 58 to 70 frames.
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
         {{"a", clip(0, 0, 0)},
          {"b", clip(10, 384, 192, false, 10)},
          {"c", clip(10, 30, 192)},
          {"d", clip(10, 384, 192, true)}},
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
        {"walks that go on after their windows, at 12 and 24 fps",
         R"({"root_action":"stand","actions":{"stand":{"file":"s","loop":true},
             "go_left":{"file":"l","walk":"left","fps":12},"go_right":{"file":"r","walk":"right"}}})",
         {{"s", good_clip()}, {"l", made_at(12, 116)}, {"r", good_clip(138)}},
         {"warning: action 'go_left': 116 frames, but at 12 fps the window walks during frames 10-57 "
          "(0.83 s to 4.83 s); the pet would stand still for the last 58 frames (4.83 s) (make it 58 to 70 frames)",
          "warning: action 'go_right': 138 frames, but at 24 fps the window walks during frames 16-112 "
          "(0.67 s to 4.71 s); the pet would stand still for the last 25 frames (1.04 s) (make it 113 to 137 frames)"}},
        {"clips made at other rates than their actions play",
         R"({"root_action":"stand","fps":12,"actions":{"stand":{"file":"s","loop":true,"fps":24},
             "wave":{"file":"w"},"nap":{"file":"n","fps":30},"look":{"file":"l","fps":23.976}}})",
         {{"s", made_at(24, 72)}, {"w", made_at(24, 48)}, {"n", made_at(15, 60)}, {"l", made_at(24000.0 / 1001, 48)}},
         {"warning: action 'nap': the clip was made at 15 fps (n_hevc.h265.json), but the action plays at 30 fps, "
          "so its 60 frames last 2 s instead of 4 s (give the action \"fps\": 15)",
          "warning: action 'wave': the clip was made at 24 fps (w_hevc.h265.json), but the action plays at 12 fps, "
          "so its 48 frames last 4 s instead of 2 s (give the action \"fps\": 24)"}},
        {"sidecars that do not describe their clips",
         R"({"root_action":"stand","actions":{"stand":{"file":"s","loop":true},"wave":{"file":"D:\\art\\w"}}})",
         {{"s", made_at(12, 72, 48)},
          {"D:\\art\\w", unreadable_sidecar("cannot read w_hevc.h265.json: expected value at line 1 column 1")}},
         {"warning: action 'stand': s_hevc.h265.json gives 48 frames, but the clip has 72, so it was written for "
          "another clip (convert the clip again)",
          "warning: action 'wave': cannot read w_hevc.h265.json: expected value at line 1 column 1; the rate the "
          "clip was made at is not known"}},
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

// Runs the whole table in one test. A wrong number of problems ends the test at that case, while a
// wrong text is only recorded and the remaining cases still run.
TEST(CharacterCheck, GivesEachProblemOnceInOrder) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.label);
        const std::vector<std::string> got = run(c);
        // Must come before the loop, which indexes expected by got's positions. It also catches
        // extra problems that no expected line mentions.
        ASSERT_EQ(got.size(), c.expected.size()) << ::testing::PrintToString(got);
        for (std::size_t i = 0; i < got.size(); ++i) {
            // rfind with position 0 can match only at the very start, so this is a prefix test: it
            // gives 0 when got[i] begins with the expected text and npos otherwise.
            EXPECT_EQ(got[i].rfind(c.expected[i], 0), 0U) << got[i] << "\n  expected it to start with\n"
                                                          << c.expected[i];
        }
    }
}

// Each row gives the shortest clip that covers the walk and the longest that passes without a
// warning. They lie one second of whole frames apart: 116 + 24 = 140 at 24 fps, 281 + 60 = 341 at
// 60, and 60 + 12 = 72 at 12.5, where the half frame is dropped.
TEST(CharacterCheck, WalkWindowEndsAreTheFramesThePetWalks) {
    // One frame short of the window's end is an error, reaching it is not; a
    // second after it is still a turn back, a frame more stands still too long.
    for (const auto& [walk, fps, needed, longest] : {std::tuple{"left", 24.0, 116, 140},
                                                     {"right", 24.0, 113, 137},
                                                     {"right", 60.0, 281, 341},
                                                     {"left", 12.5, 60, 72}}) {
        SCOPED_TRACE(std::string(walk) + " at " + std::to_string(fps));
        // Case keeps only a pointer to the mappings, so this string has to outlive the inner
        // loop's cases. The action is its own root and loops, because a root that does not loop
        // would add a warning and upset the count.
        const std::string text = std::string(R"({"root_action":"w","actions":{"w":{"file":"w","loop":true,"walk":")") +
                                 walk + R"(","fps":)" + std::to_string(fps) + "}}}";
        // For the first row this tries 115, 116, 140 and 141 frames, expecting an error, nothing,
        // nothing and a warning. An empty string stands for no problem.
        for (const auto& [frames, problem] :
             {std::pair{needed - 1, "error: "}, {needed, ""}, {longest, ""}, {longest + 1, "warning: "}}) {
            // The clip has no sidecar, so no warning about the rate it was made at can join the
            // one being tested. Label and expected stay empty because run does not read them.
            Case c{"", text.c_str(), {{"w", good_clip(static_cast<std::uint64_t>(frames))}}, {}};
            const std::vector<std::string> got = run(c);
            // *problem is the first character, which is zero for the empty string. Stopping here
            // on a wrong count keeps got[0] below from reading an empty vector.
            ASSERT_EQ(got.size(), *problem ? 1U : 0U) << frames << " frames: " << ::testing::PrintToString(got);
            if (*problem) {
                EXPECT_EQ(got[0].rfind(problem, 0), 0U) << got[0];
            }
        }
    }
}

// Feeds sidecar text straight to the parser. Keys may come in any order and unknown ones are
// passed over, but both fps and frames must be there, fps must be positive and frames must be
// whole: 4.5 is refused, not cut to 4.
TEST(ClipSidecar, GivesTheRateAndFramesOrWhyNot) {
    const struct {
        const char* text;
        double fps;
        std::uint64_t frames;
        // Also decides which half of the loop runs. In rows with an error, fps and frames are only
        // fillers and are not compared.
        const char* error;  // the beginning of the error, or null
    } cases[] = {
        {R"({"fps": 12, "frames": 48})", 12, 48, nullptr},
        {R"({"frames": 120, "fps": 29.97002997002997, "source": "walk/", "options": ["--flip"]})", 29.97002997002997,
         120, nullptr},
        {R"({"fps": 0, "frames": 48})", 0, 0, "its fps is not a positive number"},
        {R"({"fps": 12})", 0, 0, "missing field `frames`"},
        {R"({"fps": 12, "frames": 4.5})", 0, 0, "invalid type: floating point `4.5`"},
        {"", 0, 0, "EOF while parsing a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const common::Result<ClipMaking> got = authoring::parse_sidecar(c.text);
        if (c.error) {
            // ASSERT, because error() is read on the next line and belongs to a failed result; the
            // other branch guards its use of got-> in the same way.
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().rfind(c.error, 0), 0U) << got.error();
        } else {
            ASSERT_TRUE(got.ok()) << got.error();
            // Compared exactly, with no tolerance: 29.97002997002997 must parse to the same double
            // the compiler makes of that literal.
            EXPECT_EQ(got->fps, c.fps);
            EXPECT_EQ(got->frames, c.frames);
        }
    }
}

}  // namespace
