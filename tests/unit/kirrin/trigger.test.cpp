/*
 * Sends requests under their outside names to a state built from a small rule table, and checks
 * which action starts or which message refuses it. A name such as endwork stands for an action,
 * and the rules that play this action say where it may start; without such a rule the root action
 * is required. Granted or refused, a request sets the cause and ends automatic mode, and the last
 * test follows that into pick_next.
 */
#include <gtest/gtest.h>

#include "kirrin/state.h"
#include "tests/unit/kirrin/action_fixture.h"
#include "tests/unit/kirrin/engine_fixture.h"

using namespace kirrin;
using action_fixture::loops;
using action_fixture::once;
using engine_fixture::Clips;
using engine_fixture::make_state;

namespace {

// Only stand and work loop; the others are one-shots, which refuse a request until they are over.
// The play go_left_or_right is no action of its own but lets both go_left and go_right start from
// stand.
Mappings control_mappings() {
    Mappings m;
    m.root_action = "stand";
    m.actions = {{"stand", loops()},     {"work", loops()},    {"go_left", once()},     {"go_right", once()},
                 {"start_work", once()}, {"end_work", once()}, {"start_watch", once()}, {"end_watch", once()},
                 {"deep_think", once()}, {"wave", once()}};
    // No event named e is defined, so here the rules only say from which action a play may start.
    m.rules = {
        {"e", "rising", "work", "end_work"},
        {"e", "rising", "*", "deep_think"},
        {"e", "rising", "nowhere", "deep_think"},  // later rules with the same play are not looked at
        {"e", "rising", "stand", "go_left_or_right"},
    };
    return m;
}

TEST(ApiTrigger, MapsControlNamesAndChecksWhereTheyMayStart) {
    const Clips clips;
    const struct {
        const char* name;
        std::string current;
        const char* request;
        std::optional<std::string> started;  // absent: refused with message
        std::string message;
    } cases[] = {
        {"goleft from root via go_left_or_right", "stand", "goleft", "go_left", ""},
        {"goright from root", "stand", "goright", "go_right", ""},
        {"startwork without a rule needs the root", "stand", "startwork", "start_work", ""},
        {"startwatch", "stand", "startwatch", "start_watch", ""},
        {"endwatch", "stand", "endwatch", "end_watch", ""},
        {"deepthink from anywhere", "work", "deepthink", "deep_think", ""},
        {"endwork from work", "work", "endwork", "end_work", ""},
        {"endwork from the root", "stand", "endwork", std::nullopt,
         "当前动作「stand」不允许 endwork（需处于「work」）"},
        {"startwork outside the root", "work", "startwork", std::nullopt,
         "当前动作「work」不允许 startwork（需处于「stand」）"},
        {"goleft outside the root", "work", "goleft", std::nullopt, "当前动作「work」不允许 goleft（需处于「stand」）"},
        {"one-shot playing", "wave", "deepthink", std::nullopt, "当前动作「wave」尚未播完"},
        {"canonical action name", "stand", "deep_think", std::nullopt, "未知事件：deep_think"},
        {"case matters", "stand", "DeepThink", std::nullopt, "未知事件：DeepThink"},
        {"empty name", "stand", "", std::nullopt, "未知事件："},
        {"current not an action passes the one-shot test", "ghost", "deepthink", "deep_think", ""},
    };
    for (const auto& c : cases) {
        PetState s = make_state(clips, control_mappings());
        // Set directly instead of through switch_action, so that a case can start from a name like
        // ghost that is not in the mappings.
        s.current = c.current;
        const TriggerResult r = api_trigger(s, c.request);
        EXPECT_FALSE(s.auto_mode) << c.name;
        // Checked before the outcome, because a refused request sets it too. The name is kept as
        // it was sent, so an empty one leaves just the path "/api/play/".
        EXPECT_EQ(s.cause, (Cause{CauseType::request, std::string("/api/play/") + c.request})) << c.name;
        if (c.started) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
            EXPECT_EQ(r.value(), *c.started) << c.name;
            EXPECT_EQ(s.current, *c.started) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error(), c.message) << c.name;
            EXPECT_EQ(s.current, c.current) << c.name;
        }
    }
}

TEST(ApiTrigger, MissingActionsAndBrokenClips) {
    const Clips clips;
    Mappings m = control_mappings();
    // startwork is still a known request, but its action is gone, so the message differs from the
    // one for an unknown name.
    m.actions.erase("start_work");
    // The last argument lists the actions whose clips cannot be opened.
    PetState s = make_state(clips, m, {"deep_think"});
    const TriggerResult missing = api_trigger(s, "startwork");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "mappings.json 未定义动作：start_work");

    // The clip cannot be opened: the root action plays, the request still succeeds.
    s.current = "work";
    const TriggerResult broken = api_trigger(s, "deepthink");
    ASSERT_TRUE(broken.ok());
    // The result names the action that was asked for, not the one that ends up playing.
    EXPECT_EQ(broken.value(), "deep_think");
    EXPECT_EQ(s.current, "stand");
}

TEST(ApiTrigger, AnyRequestEndsAutomaticModeForGood) {
    const Clips clips;
    Mappings m = control_mappings();
    m.events = {{"bored", EventDef{"stand_repeat", 0u}}};
    m.rules.push_back({"bored", "rising", "stand", "wave"});
    PetState s = make_state(clips, m);
    // pick_next only names the next action and does not switch to it, so the pet is still at stand
    // for the calls below.
    EXPECT_EQ(pick_next(s), "wave");  // automatic: a root pass fires the rule
    // Even an unknown name is enough to end automatic mode.
    EXPECT_FALSE(api_trigger(s, "nonsense").ok());
    EXPECT_FALSE(s.auto_mode);
    // The same root pass as before, but the rule no longer fires and the pass is not counted.
    EXPECT_EQ(pick_next(s), "stand");
    EXPECT_EQ(s.repeat_count, 0u);
}

}  // namespace
