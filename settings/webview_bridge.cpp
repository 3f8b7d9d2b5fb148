/*
 * Supplies the script that pages call through and answers the calls it makes. The script packs the
 * arguments into an array, which arrives here as JSON text and is parsed by the function that
 * needs it. A command goes on to dispatch, and its outcome travels back in an object whose ok flag
 * the script turns into a fulfilled or rejected promise. Window operations are only recognised
 * here; carrying them out is left to the caller.
 */
#include "settings/webview_bridge.h"

#include "common/json_value.h"
#include "common/json_writer.h"
#include "common/result.h"
#include "settings/commands.h"

namespace settings::bridge {

namespace json = common::json;

namespace {

// The binding names are written out in the script, so they must be changed together with
// INVOKE_BINDING and WINDOW_BINDING. Omitted args are sent as {} because undefined inside a JSON
// array becomes null, which answer_invoke rejects. An answer without ok true rejects the promise
// with its error text, or with the whole answer as a string if it has none.
constexpr std::string_view INIT_SCRIPT = R"js((function () {
  'use strict';
  // The bound functions are looked up at each call: the web view may define
  // them after this script has run.
  function call(binding, args) {
    return window[binding].apply(window, args);
  }
  function invoke(command, args) {
    return call('__kirrin_invoke', [command, args === undefined ? {} : args]).then(function (answer) {
      if (answer && answer.ok === true) return answer.value;
      throw answer && typeof answer.error === 'string' ? answer.error : String(answer);
    });
  }
  function windowOp(name) {
    return function () { return call('__kirrin_window', [name]).then(function () {}); };
  }
  var current = Object.freeze({
    minimize: windowOp('minimize'),
    close: windowOp('close'),
    startDragging: windowOp('start_dragging'),
    toggleMaximize: windowOp('toggle_maximize')
  });
  Object.defineProperty(window, 'kirrin', {
    value: Object.freeze({ invoke: invoke, currentWindow: function () { return current; } })
  });
})();
)js";

std::string failure(std::string_view text) {
    json::Writer w;
    w.begin_object();
    w.key("ok");
    w.boolean(false);
    w.key("error");
    w.string(text);
    w.end_object();
    return w.take();
}

// The result is pasted in unescaped, so it must already be one complete JSON value: true gives
// {"ok":true,"value":true}, while an empty text would leave invalid JSON.
std::string success(std::string_view result_json) {
    std::string out = R"({"ok":true,"value":)";
    out += result_json;
    out += '}';
    return out;
}

}  // namespace

std::string_view init_script() { return INIT_SCRIPT; }

std::string answer_invoke(std::string_view request) {
    common::Result<json::Value> parsed = json::parse(request);
    if (!parsed) return failure("invalid call: " + parsed.error());
    const json::Array* arguments = parsed->get_if<json::Array>();
    // Null stands for a request that is not an array, an empty array or a first element that is
    // not a string. Otherwise name points into parsed, which has to stay alive until the command
    // has been answered.
    const std::string* name = arguments != nullptr && !arguments->empty() ? arguments->front().get_if<std::string>()
                                                                          : nullptr;
    if (name == nullptr) return failure("invalid call: expected a command name");

    // Static, so that the reference below can bind to it without copying. A lone command name runs
    // with an empty object; an explicit null as second element is refused.
    static const json::Value no_arguments{json::Object{}};
    const json::Value& command_arguments = arguments->size() > 1 ? (*arguments)[1] : no_arguments;
    if (command_arguments.get_if<json::Object>() == nullptr) {
        return failure("invalid args for command `" + *name + "`: expected a map");
    }
    common::Result<std::string> result = dispatch(*name, command_arguments);
    return result ? success(*result) : failure(result.error());
}

// Parses the request only to read the command name. A malformed one yields false, so the caller
// answers it at once and answer_invoke words the error. A new slow command must be added to the
// names below, or it will hold up the window thread.
bool answers_later(std::string_view request) {
    common::Result<json::Value> parsed = json::parse(request);
    if (!parsed) return false;
    const json::Array* arguments = parsed->get_if<json::Array>();
    if (arguments == nullptr || arguments->empty()) return false;
    const std::string* name = arguments->front().get_if<std::string>();
    // Installing decodes every clip of the package, which can take seconds.
    return name != nullptr &&
           (*name == "run_update" || *name == "install_character" || *name == "install_character_file");
}

std::optional<WindowOp> window_op(std::string_view request) {
    common::Result<json::Value> parsed = json::parse(request);
    if (!parsed) return std::nullopt;
    const json::Array* arguments = parsed->get_if<json::Array>();
    // Exactly one element is accepted, so ["close"] passes and ["close", 1] does not.
    if (arguments == nullptr || arguments->size() != 1) return std::nullopt;
    const std::string* name = arguments->front().get_if<std::string>();
    if (name == nullptr) return std::nullopt;
    // These names must match the strings given to windowOp in the script, letter case included.
    if (*name == "minimize") return WindowOp::minimize;
    if (*name == "close") return WindowOp::close;
    if (*name == "start_dragging") return WindowOp::start_dragging;
    if (*name == "toggle_maximize") return WindowOp::toggle_maximize;
    return std::nullopt;
}

}  // namespace settings::bridge
