#include "common/update_check.h"

#include <filesystem>

#include "common/exe_dir.h"
#include "common/file_io.h"
#include "common/json_value.h"
#include "common/path_text.h"
#include "common/process.h"
#include "common/syserr.h"
#include "common/update_server.h"
#include "common/version.h"

namespace common {
namespace {

UpdateInfo failed(std::string current, std::string error) {
    UpdateInfo info;
    info.current = std::move(current);
    info.error = std::move(error);
    return info;
}

}  // namespace

UpdateInfo update_info(std::string current, const Result<http::TextResponse>& response) {
    if (!response) return failed(std::move(current), "网络不可用：" + response.error());
    if (response->status == 404) return failed(std::move(current), "服务器尚未发布任何版本");
    if (response->status != 200) {
        return failed(std::move(current), "服务器返回状态码 " + std::to_string(response->status));
    }
    const Result<json::Value> body = json::parse(response->body);
    if (!body) return failed(std::move(current), "响应解析失败：" + body.error());
    // find() is null for anything but an object, so a list or a number has no version.
    const json::Value* version = body->find("version");
    const std::string* latest = version == nullptr ? nullptr : version->get_if<std::string>();
    if (latest == nullptr || latest->empty()) return failed(std::move(current), "服务器响应缺少版本号");
    const json::Value* notes = body->find("notes");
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
    std::string current = installed_version(exe_dir(), EmptyVersion::unknown);
    const std::string url = std::string(update_base_url()) + std::string(latest_version_path);
    return update_info(std::move(current), get(url));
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

Result<std::string> start_upgrade() {
    const std::filesystem::path upgrade = exe_dir() / "upgrade.exe";
    const std::string shown = path_text(upgrade);
    if (!entry_exists(upgrade)) return err("未找到升级程序：" + shown);
    const Watched watched = start_watched(upgrade, exe_dir(), upgrade_watch, upgrade_output_cap);
    if (watched.start_error != 0) return err("启动 " + shown + " 失败：" + win32_error_text(watched.start_error));
    if (watched.ended && watched.exit_code != 0) return err(upgrade_failure(watched.output, watched.exit_code));
    return std::string("已启动升级程序");
}

}  // namespace common
