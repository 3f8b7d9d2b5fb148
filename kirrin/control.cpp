/*
 * Answers whether a named control event could start its action in the current state, and hands the
 * pet back to its own rules. The check goes through its refusals in a fixed order, from unknown
 * name to wrong current action, and only reads the state; the resume writes it.
 */
#include "kirrin/control.h"

#include "kirrin/clock.h"
#include "kirrin/detect.h"

namespace kirrin {

TriggerResult check_trigger(const PetState& state, std::string_view name) {
    const ControlEvent* event = nullptr;
    for (const ControlEvent& e : CONTROL_EVENTS) {
        if (e.name == name) event = &e;
    }
    if (event == nullptr) return common::err("未知事件：" + std::string(name));
    const std::string action(event->action);
    const Mappings& m = state.mappings;
    if (m.actions.find(action) == m.actions.end()) {
        return common::err("mappings.json 未定义动作：" + action);
    }
    // A current action that loops, or has no entry in the map, does not block here; only a known
    // one that plays once does.
    if (const auto playing = m.actions.find(state.current); playing != m.actions.end() && !playing->second.loop) {
        return common::err("当前动作「" + state.current + "」尚未播完");
    }
    const bool walking = action == "go_left" || action == "go_right";
    std::string required = m.root_action;
    // The first matching rule decides, so their order matters; with no match the root action is
    // required.
    for (const Rule& rule : m.rules) {
        if (rule.play == action || (walking && rule.play == "go_left_or_right")) {
            required = rule.from;
            break;
        }
    }
    if (required != "*" && required != state.current) {
        return common::err("当前动作「" + state.current + "」不允许 " + std::string(name) + "（需处于「" + required +
                           "」）");
    }
    return action;
}

void resume_auto(PetState& state) {
    state.auto_mode = true;
    state.cause = {CauseType::request, "/api/auto"};
    state.repeat_count = 0;
    state.touch_return.reset();  // in automatic mode a reaction's next follows it
    read_sensors(state);
    state.last_poll = now();  // that reading is the last poll: the next comes a period after it
}

}  // namespace kirrin
