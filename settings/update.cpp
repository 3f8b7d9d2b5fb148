#include "settings/update.h"
#include "common/exe_dir.h"

#include "common/file_io.h"
#include "common/json_value.h"
#include "common/json_writer.h"
#include "common/path_text.h"
#include "common/process.h"
#include "common/syserr.h"
#include "common/text.h"
#include "common/update_server.h"
#include "common/version.h"
#include "settings/mappings_io.h"

namespace settings {

namespace {

UpdateInfo failed(std::string current, std::string error) {
    UpdateInfo info;
    info.current = std::move(current);
    info.error = std::move(error);
    return info;
}

}  // namespace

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

std::string installed_version() { return common::installed_version(common::exe_dir(), common::EmptyVersion::unknown); }

UpdateInfo update_info(std::string current, const common::Result<HttpResponse>& response) {
    if (!response) return failed(std::move(current), "网络不可用：" + response.error());
    if (response->status == 404) return failed(std::move(current), "服务器尚未发布任何版本");
    if (response->status != 200) {
        return failed(std::move(current), "服务器返回状态码 " + std::to_string(response->status));
    }
    const common::Result<common::json::Value> body = common::json::parse(response->body);
    if (!body) return failed(std::move(current), "响应解析失败：" + body.error());
    // find() is null for anything but an object, so a list or a number has no version.
    const common::json::Value* version = body->find("version");
    const std::string* latest = version == nullptr ? nullptr : version->get_if<std::string>();
    if (latest == nullptr || latest->empty()) return failed(std::move(current), "服务器响应缺少版本号");
    const common::json::Value* notes = body->find("notes");
    const std::string* notes_text = notes == nullptr ? nullptr : notes->get_if<std::string>();

    UpdateInfo info;
    info.ok = true;
    info.need_update = *latest != current;  // byte for byte: 1.2 and 1.2.0 differ
    info.current = std::move(current);
    info.latest = *latest;
    info.notes = notes_text == nullptr ? std::string() : *notes_text;
    return info;
}

UpdateInfo check_update(const HttpGet& get) {
    std::string current = installed_version();
    const std::string url = std::string(common::update_base_url()) + std::string(common::latest_version_path);
    return update_info(std::move(current), get(url));
}

UpdateInfo check_update() {
    return check_update([](std::string_view url) { return settings::get(url); });
}

std::string upgrade_failure(std::string_view output, std::uint32_t exit_code) {
    constexpr std::string_view tag = "[错误] ";
    // The error is the program's last line; warnings may come before it.
    std::string_view found;
    for (std::size_t start = 0; start < output.size();) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        const std::string_view line = output.substr(start, end - start);
        if (line.starts_with(tag)) found = line.substr(tag.size());
        start = end + 1;
    }
    if (!found.empty()) return std::string(found);
    return "升级程序异常退出（退出码 " + std::to_string(exit_code) + "）";
}

CmdResult run_update() {
    const std::filesystem::path upgrade = common::exe_dir() / "upgrade.exe";
    const std::string shown = common::path_text(upgrade);
    if (!common::entry_exists(upgrade)) return {false, "未找到升级程序：" + shown};
    const common::Watched watched = common::start_watched(upgrade, common::exe_dir(), upgrade_watch,
                                                          upgrade_output_cap);
    if (watched.start_error != 0) {
        return {false, "启动 " + shown + " 失败：" + common::win32_error_text(watched.start_error)};
    }
    if (watched.ended && watched.exit_code != 0) return {false, upgrade_failure(watched.output, watched.exit_code)};
    return {true, "已启动升级程序"};
}

}  // namespace settings
