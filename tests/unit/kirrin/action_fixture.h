#pragma once
// Actions on the clip "f" for the tests of the behaviour engine and of the
// control API: one that loops, and one that plays once and then goes on to
// next (the root action when there is none).

#include <optional>
#include <string>
#include <utility>

#include "kirrin/mappings.h"

namespace action_fixture {

inline kirrin::ActionDef loops() { return {"f", true, {}, {}, {}}; }
inline kirrin::ActionDef once(std::optional<std::string> next = {}) { return {"f", false, std::move(next), {}, {}}; }

}  // namespace action_fixture
