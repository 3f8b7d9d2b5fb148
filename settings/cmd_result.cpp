/*
 * Builds the record's JSON text with the shared writer; the order of the calls fixes the order of
 * the keys.
 */
#include "settings/cmd_result.h"

#include "common/json_writer.h"

namespace settings {

std::string to_json(const CmdResult& result) {
    common::json::Writer w;
    w.begin_object();
    w.key("success");
    w.boolean(result.success);
    w.key("message");
    w.string(result.message);
    w.end_object();
    return w.take();
}

}  // namespace settings
