#pragma once
// What joins the pages to the program: the script interface published to them,
// and the answers to their calls as the web view hands them over.
//
// The pages see one global object, `kirrin`:
//   kirrin.invoke(command, args)  a promise, fulfilled with the command's JSON
//                                 result or rejected with its error text
//   kirrin.currentWindow()        minimize(), close(), startDragging(), toggleMaximize()
// It stands on two bound functions, whose answers never reject, so that whoever
// binds them (the web view, or a test's browser) passes errors the same way.

#include <optional>
#include <string>
#include <string_view>

namespace settings::bridge {

inline constexpr std::string_view INVOKE_BINDING = "__kirrin_invoke";
inline constexpr std::string_view WINDOW_BINDING = "__kirrin_window";

// Run before the pages' own script, in every document the window loads.
std::string_view init_script();

// request: the JSON array of the script's arguments, [command, args]. The
// answer is {"ok":true,"value":<result>} or {"ok":false,"error":"<text>"}.
std::string answer_invoke(std::string_view request);

// Whether the call's command may keep its caller waiting long (it watches
// another program for up to a minute, or checks every clip of a package): the
// window answers such a call from a thread of its own, so that it goes on
// answering the user meanwhile.
bool answers_later(std::string_view request);

enum class WindowOp { minimize, close, start_dragging, toggle_maximize };

// request: ["minimize"] and the like; nothing for anything else.
std::optional<WindowOp> window_op(std::string_view request);

}  // namespace settings::bridge
