/*
 * Joins the shared update check and upgrade start to the settings window, supplying this program's
 * HTTP client and shaping the outcomes as records or JSON.
 */
#include "settings/update.h"

#include "common/json_writer.h"

namespace settings {

std::string to_json(const UpdateInfo& info) {
    common::json::Writer w;
    w.begin_object();
    w.key("ok");
    w.boolean(info.ok);
    w.key("need_update");
    w.boolean(info.need_update);
    w.key("current");
    w.string(info.current);
    w.key("latest");
    w.string(info.latest);
    w.key("notes");
    w.string(info.notes);
    w.key("error");
    if (info.error) {
        w.string(*info.error);
    } else {
        w.null();
    }
    w.end_object();
    return w.take();
}

UpdateInfo check_update(const HttpGet& get) { return common::check_update(get); }

UpdateInfo check_update() {
    // Requests made by the shared check thus get this program's user agent and time-outs.
    return check_update([](std::string_view url) { return settings::get(url); });
}

CmdResult run_update() {
    common::Result<std::string> started = common::start_upgrade();
    // Error and success text share one field, so only the flag tells them apart.
    if (!started) return {false, started.error()};
    return {true, *started};
}

}  // namespace settings
