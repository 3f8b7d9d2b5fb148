// The settings backend for the UI tests: the real command dispatch and bridge of
// the host build, with its system calls answered by the test doubles that the
// test scripts through this program. One JSON request per line on standard
// input, one JSON answer per line on standard output:
//
//   {"op":"document"}            {"text": the document the window is given}
//   {"op":"init_script"}         {"text": the script run before the pages' own}
//   {"op":"invoke","request":R}  {"answer": what the bridge answers the binding
//                                 for R, the JSON array of the script's arguments}
//   {"op":"reset"}               a fresh installation directory, registry, HTTP
//                                and processes: version "0.1.0", upgrade.exe and
//                                kirrin.exe present, no mappings.json, no pet
//                                running, the Run key empty, HTTP 200 without body
//   {"op":"set", ...}            any of: "version" (text, or null for no file),
//                                "mappings" (the bytes of mappings.json, or null),
//                                "upgrade_exe" (bool), "pet_exe" (bool),
//                                "pet_running" (bool: a process of the installed
//                                kirrin.exe), "autostart" (bool: the value
//                                exists), "registry_open_status",
//                                "registry_set_status", "http_status", "http_body",
//                                "http_fail" ({"step": name, "code": n}),
//                                "process_error", "upgrade_output" (text: the
//                                upgrade program ends with status 1 after
//                                writing it)
//   {"op":"state"}               {"autostart": bool, "started": [command lines],
//                                 "mappings": the file's text or null,
//                                 "pet_running": bool}
// Every answer but those with a text or an answer is {"ok":true}, or
// {"error":"..."} for a request it does not understand.

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "common/autostart.h"
#include "common/json_value.h"
#include "common/json_writer.h"
#include "common/path_text.h"
#include "common/text.h"
#include "settings/autostart.h"
#include "settings/webview_bridge.h"
#include "settings/webview_pages.h"
#include "tests/fakes/common_fakes.h"
#include "tests/fakes/http_fakes.h"
#include "tests/fakes/process_fakes.h"
#include "tests/fakes/registry_fakes.h"

namespace {

namespace fs = std::filesystem;
namespace json = common::json;
using common::http::Step;

constexpr std::uint32_t PET_PID = 4242;

class Installation {
public:
    Installation()
        : root_(fs::temp_directory_path() / ("kirrin-ui-" + std::to_string(getpid()))), dir_(root_ / "岚汐 Kirrin") {}
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;
    ~Installation() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void reset() {
        std::error_code ec;
        fs::remove_all(root_, ec);
        fs::create_directories(dir_);
        fakes::executable_path = dir_ / "settings.exe";
        fakes::registry = {};
        fakes::registry.keys[common::wide(common::RUN_SUBKEY)] = {};
        fakes::processes = {};
        fakes::reset_http();
        write("version", "0.1.0\n");
        write("upgrade.exe", "MZ");
        write("kirrin.exe", "MZ");
    }

    std::string pet_image() const { return common::path_text(dir_ / "kirrin.exe"); }

    std::optional<std::string> read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    void remove(const std::string& name) const {
        std::error_code ec;
        fs::remove(dir_ / name, ec);
    }

private:
    fs::path root_;
    fs::path dir_;
};

std::string text_answer(std::string_view key, std::string_view text) {
    json::Writer w;
    w.begin_object();
    w.key(key);
    w.string(text);
    w.end_object();
    return w.take();
}

std::string error_answer(std::string_view text) { return text_answer("error", text); }

// Non-negative integers are read as unsigned.
std::optional<std::uint32_t> number(const json::Value& value) {
    const auto* u = value.get_if<std::uint64_t>();
    if (u == nullptr) return std::nullopt;
    return static_cast<std::uint32_t>(*u);
}

bool step_named(std::string_view name, Step& step) {
    static constexpr std::pair<std::string_view, Step> steps[] = {
        {"open_session", Step::open_session}, {"crack_url", Step::crack_url}, {"connect", Step::connect},
        {"open_request", Step::open_request}, {"send", Step::send},           {"receive", Step::receive},
        {"query_status", Step::query_status}, {"read_body", Step::read_body},
    };
    for (const auto& [n, s] : steps) {
        if (n == name) {
            step = s;
            return true;
        }
    }
    return false;
}

// Applies one setting; false for a key or value it does not know.
bool apply(const Installation& installation, const json::Member& member) {
    const std::string& key = member.key;
    const json::Value& value = member.value;
    const std::string autostart_name(common::AUTOSTART_VALUE);
    auto& run_key = fakes::registry.keys[common::wide(common::RUN_SUBKEY)];
    if (key == "version") {
        if (value.is_null()) {
            installation.remove("version");
            return true;
        }
        const auto* text = value.get_if<std::string>();
        if (text != nullptr) installation.write("version", *text);
        return text != nullptr;
    }
    if (key == "mappings") {
        if (value.is_null()) {
            installation.remove("mappings.json");
            return true;
        }
        const auto* text = value.get_if<std::string>();
        if (text != nullptr) installation.write("mappings.json", *text);
        return text != nullptr;
    }
    if (key == "upgrade_exe" || key == "pet_exe" || key == "pet_running" || key == "autostart") {
        const auto* flag = value.get_if<bool>();
        if (flag == nullptr) return false;
        if (key == "upgrade_exe" || key == "pet_exe") {
            const std::string name = key == "upgrade_exe" ? "upgrade.exe" : "kirrin.exe";
            *flag ? installation.write(name, "MZ") : installation.remove(name);
        } else if (key == "pet_running") {
            fakes::processes.running.clear();
            if (*flag)
                fakes::processes.running.push_back(
                    {.pid = PET_PID, .exe_name = "kirrin.exe", .image = installation.pet_image()});
        } else if (*flag) {
            run_key[common::wide(autostart_name)] = {"REG_SZ", u"\"C:\\Kirrin\\kirrin.exe\""};
        } else {
            run_key.erase(common::wide(autostart_name));
        }
        return true;
    }
    if (key == "upgrade_output") {
        const auto* text = value.get_if<std::string>();
        if (text == nullptr) return false;
        fakes::processes.watched = {.ended = true, .exit_code = 1, .output = *text};
        return true;
    }
    if (key == "http_body") {
        const auto* text = value.get_if<std::string>();
        if (text == nullptr) return false;
        fakes::http.body = {fakes::HttpChunk(*text)};
        return true;
    }
    if (key == "http_fail") {
        const json::Value* step_value = value.find("step");
        const json::Value* code_value = value.find("code");
        const auto* name = step_value != nullptr ? step_value->get_if<std::string>() : nullptr;
        const std::optional<std::uint32_t> code = code_value != nullptr ? number(*code_value) : std::nullopt;
        Step step{};
        if (name == nullptr || !code || !step_named(*name, step)) return false;
        fakes::http.fail[step] = *code;
        return true;
    }
    const std::optional<std::uint32_t> n = number(value);
    if (!n) return false;
    if (key == "registry_open_status") fakes::registry.open_status = *n;
    else if (key == "registry_set_status") fakes::registry.set_status = *n;
    else if (key == "http_status") fakes::http.status = *n;
    else if (key == "process_error") fakes::processes.start_error = *n;
    else return false;
    return true;
}

std::string state(const Installation& installation) {
    json::Writer w;
    w.begin_object();
    w.key("autostart");
    const auto& run_key = fakes::registry.keys[common::wide(common::RUN_SUBKEY)];
    w.boolean(run_key.contains(common::wide(common::AUTOSTART_VALUE)));
    w.key("started");
    w.begin_array();
    // As the command line the system is given: the program's quoted path.
    for (const auto& start : fakes::processes.started) w.string("\"" + common::path_text(start.program) + "\"");
    w.end_array();
    w.key("mappings");
    if (const std::optional<std::string> text = installation.read("mappings.json")) {
        w.string(*text);
    } else {
        w.null();
    }
    w.key("pet_running");
    w.boolean(!fakes::processes.running.empty());
    w.end_object();
    return w.take();
}

std::string handle(Installation& installation, const std::string& line) {
    const common::Result<json::Value> request = json::parse(line);
    if (!request) return error_answer(request.error());
    const json::Value* op_value = request->find("op");
    const auto* op = op_value != nullptr ? op_value->get_if<std::string>() : nullptr;
    if (op == nullptr) return error_answer("no op");

    if (*op == "document") {
        const common::Result<std::string> document = settings::pages::document();
        return document ? text_answer("text", *document) : error_answer(document.error());
    }
    if (*op == "init_script") return text_answer("text", settings::bridge::init_script());
    if (*op == "invoke") {
        const json::Value* call = request->find("request");
        const auto* text = call != nullptr ? call->get_if<std::string>() : nullptr;
        if (text == nullptr) return error_answer("invoke without request");
        // The bridge's answer is JSON already.
        return R"({"answer":)" + settings::bridge::answer_invoke(*text) + "}";
    }
    if (*op == "reset") {
        installation.reset();
        return R"({"ok":true})";
    }
    if (*op == "set") {
        for (const json::Member& member : *request->get_if<json::Object>()) {
            if (member.key == "op") continue;
            if (!apply(installation, member)) return error_answer("cannot set " + member.key);
        }
        return R"({"ok":true})";
    }
    if (*op == "state") return state(installation);
    return error_answer("unknown op " + *op);
}

}  // namespace

int main() {
    Installation installation;
    installation.reset();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::cout << handle(installation, line) << '\n' << std::flush;
    }
    return 0;
}
