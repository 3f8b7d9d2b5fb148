#pragma once
// The engine's answers for integrators beyond a single control request: which
// of the control events would be accepted now, and giving the pet its own
// behaviour back.

#include <string>
#include <string_view>

#include "kirrin/state.h"

namespace kirrin {

struct ControlEvent {
    std::string_view name;
    std::string_view action;
};

inline constexpr ControlEvent CONTROL_EVENTS[] = {
    {"goleft", "go_left"},         {"goright", "go_right"},   {"startwork", "start_work"}, {"endwork", "end_work"},
    {"startwatch", "start_watch"}, {"endwatch", "end_watch"}, {"deepthink", "deep_think"},
};

// What api_trigger answers for name, without starting anything and
// without ending automatic mode: the action it would start, or its refusal.
TriggerResult check_trigger(const PetState& state, std::string_view name);

// Automatic mode on again. Root repetitions count from zero and the sensors'
// edges from their readings now, so that nothing that happened while the pet
// was driven from outside fires a rule afterwards.
void resume_auto(PetState& state);

}  // namespace kirrin
