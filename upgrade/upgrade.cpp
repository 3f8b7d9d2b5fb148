#include "upgrade/upgrade.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_io.h"
#include "common/http.h"
#include "common/json_record.h"
#include "common/path_text.h"
#include "common/syserr.h"
#include "common/text.h"
#include "common/update_key.h"
#include "common/update_server.h"
#include "common/version.h"
#include "upgrade/signature.h"
#include "upgrade/system.h"

namespace upgrade {
namespace {

namespace http = common::http;
namespace json = common::json;
using common::err;
using common::Result;

constexpr http::ClientProfile upgrade_client{
    .user_agent = "kirrin-upgrade/1.0",
    .timeout_ms = 10000,
    .crack_before_open = false,
    .timeouts_required = false,
    .cracking = http::Cracking::fixed_buffers,
    .path = http::RequestPath::path,
    .body = http::BodyReading::fixed_reads_when_ok,
};

// Stopped in this order, and only where they run from the program directory.
constexpr std::string_view stopped_programs[] = {"tovana.exe", "kirrin.exe", "settings.exe"};
constexpr std::chrono::milliseconds pause_before_installer{500};

std::string failure_text(const http::Failure& failure, std::string_view url) {
    const std::string code = std::to_string(failure.code);
    const std::string system = common::win32_error_text(failure.code);
    switch (failure.step) {
        case http::Step::open_session: return "WinHttpOpen 失败（错误码 " + code + "）";
        case http::Step::crack_url: return "URL 解析失败（" + std::string(url) + "）：" + system;
        case http::Step::connect: return "WinHttpConnect 失败（错误码 " + code + "）";
        case http::Step::open_request: return "WinHttpOpenRequest 失败（错误码 " + code + "）";
        case http::Step::send: return "发送请求失败：" + system;
        case http::Step::receive: return "接收响应失败：" + system;
        case http::Step::query_status: return "读取响应状态码失败：" + system;
        case http::Step::read_body: return "读取响应数据失败：" + system;
        case http::Step::set_timeouts: break;  // ignored by this client
    }
    return "HTTP 请求失败：" + system;
}

std::string status_text(std::uint32_t status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(status));
    return text;
}

std::string hash_failure_text(const system::HashFailure& failure) {
    const char* call = "";
    switch (failure.step) {
        case system::HashStep::open_provider: call = "BCryptOpenAlgorithmProvider"; break;
        case system::HashStep::create_hash: call = "BCryptCreateHash"; break;
        case system::HashStep::hash_data: call = "BCryptHashData"; break;
        case system::HashStep::finish_hash: call = "BCryptFinishHash"; break;
    }
    return std::string(call) + " 失败（" + status_text(failure.status) + "）";
}

std::string verify_failure_text(const system::VerifyFailure& failure) {
    const char* call = "";
    switch (failure.step) {
        case system::VerifyStep::open_provider: call = "BCryptOpenAlgorithmProvider"; break;
        case system::VerifyStep::import_key: call = "BCryptImportKeyPair"; break;
        case system::VerifyStep::verify: call = "BCryptVerifySignature"; break;
    }
    return std::string(call) + " 失败（" + status_text(failure.status) + "）";
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<system::Digest> digest_bytes(std::string_view hex) {
    system::Digest digest{};
    if (hex.size() != 2 * digest.size()) return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = hex_value(hex[2 * i]);
        const int low = hex_value(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return digest;
}

std::string hex_digest(const system::Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t byte : digest) {
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

// In double quotes, with \" \\ and control characters escaped: the JSON
// reader's wording of a string, without its leading word.
std::string quoted_literal(std::string_view text) {
    constexpr std::string_view word = "string ";
    return json::describe_string(text).substr(word.size());
}

void out(std::string_view text) { system::write_out(text); }

}  // namespace

Result<void> read_into(json::Reader& reader, SetupEntry& entry) {
    return json::read_record(reader, "struct SetupEntry",
                             {
                                 json::required("id", entry.id),
                                 json::required("name", entry.name),
                                 json::required("sha256", entry.sha256),
                                 json::optional("signature", entry.signature),
                             });
}

Result<void> read_into(json::Reader& reader, Latest& latest) {
    return json::read_record(reader, "struct Latest",
                             {
                                 json::required("version", latest.version),
                                 json::optional("notes", latest.notes),
                                 json::optional("setup", latest.setup),
                             });
}

Result<Latest> parse_latest(std::string_view body) { return json::read_document<Latest>(body); }

bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos;
}

bool digests_match(std::string_view expected, std::string_view actual) {
    return common::equal_ignoring_ascii_case(expected, actual);
}

Result<std::string> http_get(std::string_view url) {
    auto outcome = http::perform(upgrade_client, {.method = "GET", .url = url, .json_body = std::nullopt});
    if (!outcome) return err(failure_text(outcome.error(), url));
    http::Response& response = *outcome;
    if (response.status != 200) return err("服务器返回 HTTP " + std::to_string(response.status));
    return std::move(response.body);
}

Result<std::string> sha256_file(const std::filesystem::path& path) {
    const auto bytes = common::read_file(path);
    if (!bytes) return err("读取 " + common::path_text(path) + " 失败：" + bytes.error());
    if (bytes->size() >= installer_size_limit) {
        return err("读取 " + common::path_text(path) + " 失败：文件不小于 4 GiB，无法一次计算摘要");
    }
    const auto digest = system::sha256(*bytes);
    if (!digest) return err(hash_failure_text(digest.error()));
    return hex_digest(*digest);
}

Result<bool> verify_installer(std::string_view keys, const std::optional<std::string>& signature,
                              std::string_view digest) {
    const auto blobs = signature::parse_public_keys(keys);
    if (!blobs) return err("内置的发布者公钥无效：" + blobs.error());
    if (blobs->empty()) return false;
    if (!signature) return err("服务器未提供安装包签名");
    const auto raw = signature::parse_signature(*signature);
    if (!raw) return err("签名格式无效：" + raw.error());
    const auto hash = digest_bytes(digest);
    if (!hash) return err("摘要无效：" + std::string(digest));
    // Any one of the keys will do: while a key is replaced, builds carry both.
    std::optional<system::VerifyFailure> failure;
    for (const auto& blob : *blobs) {
        const auto outcome = system::verify_p256(blob, *hash, *raw);
        if (outcome) {
            if (*outcome) return true;
        } else if (!failure) {
            failure = outcome.error();
        }
    }
    if (failure) return err(verify_failure_text(*failure));
    return err("签名与发布者公钥不符");
}

std::string program_label(const common::FolderProgram& program) {
    return program.exe_name + "（PID " + std::to_string(program.pid) + "）";
}

std::string stop_failure_text(std::string_view who, const common::StopFailure& failure) {
    const std::string name(who);
    switch (failure.step) {
        case common::StopStep::open: return "打开 " + name + "失败：" + common::win32_error_text(failure.error);
        case common::StopStep::terminate:
            return "结束 " + name + "失败（错误码 " + std::to_string(failure.error) + "）";
        case common::StopStep::wait: break;
    }
    if (failure.error == common::wait_timeout_error) return "等待 " + name + "退出超时";
    return "等待 " + name + "退出失败：" + common::win32_error_text(failure.error);
}

Result<bool> stop_programs(const std::filesystem::path& directory) {
    const auto programs = common::programs_in_folder(stopped_programs, directory);
    if (!programs) return err("创建进程快照失败：" + programs.error());
    bool pet_stopped = false;
    for (const common::FolderProgram& program : *programs) {
        const std::string who = program_label(program);
        if (!program.image) {
            system::write_err("[警告] 读取 " + who + "的程序路径失败：" + program.image.error() + "\n");
            continue;
        }
        const auto stopped = common::stop_process(program.pid, *program.image, stop_wait);
        if (!stopped) {
            system::write_err("[警告] " + stop_failure_text(who, stopped.error()) + "\n");
            continue;
        }
        if (*stopped != common::Stopped::ended) continue;
        out("已结束进程 " + who + "\n");
        if (common::same_file_name(program.exe_name, "kirrin.exe")) pet_stopped = true;
    }
    return pet_stopped;
}

namespace {

// Downloaded into the temporary directory and checked; nothing stays behind when
// a check fails.
Result<std::filesystem::path> download_installer(const std::string& base, const SetupEntry& setup) {
    out("下载安装包 " + setup.name + " ...\n");
    const auto installer = http_get(base + "/api/version/download/" + std::to_string(setup.id));
    if (!installer) return err("下载安装包失败：" + installer.error());
    // Refused before anything is written: it could not be hashed in one call.
    if (installer->size() >= installer_size_limit) {
        return err("安装包过大（" + std::to_string(installer->size()) + " 字节），须小于 4 GiB");
    }

    const auto temp = system::temp_dir();
    if (!temp) return err("获取临时目录失败：" + temp.error());
    const std::filesystem::path installer_path = *temp / common::path_from_utf8(setup.name);
    if (const auto written = common::write_file(installer_path, *installer); !written) {
        // A truncated installer must not stay behind looking like a download.
        std::error_code ignored;
        if (std::filesystem::is_regular_file(installer_path, ignored)) std::filesystem::remove(installer_path, ignored);
        return err("写入临时文件 " + common::path_text(installer_path) + " 失败：" + written.error());
    }
    const auto digest = sha256_file(installer_path);
    if (!digest) return err("计算安装包 SHA-256 失败：" + digest.error());
    if (!digests_match(setup.sha256, *digest)) {
        std::error_code ignored;
        std::filesystem::remove(installer_path, ignored);
        return err("安装包校验失败：期望 " + setup.sha256 + "，实际 " + *digest + "（已删除临时文件，未启动安装）");
    }
    out("安装包下载完成，SHA-256 校验通过（" + std::to_string(installer->size()) + " 字节）\n");

    // The server's digest only shows that the download is whole; the signature,
    // made with a key the server never holds, that it is the publisher's.
    const auto verified = verify_installer(common::update_public_keys(), setup.signature, *digest);
    if (!verified) {
        std::error_code ignored;
        std::filesystem::remove(installer_path, ignored);
        return err("安装包签名校验失败：" + verified.error() + "（已删除临时文件，未启动安装）");
    }
    if (*verified) out("安装包签名校验通过\n");
    return installer_path;
}

}  // namespace

Result<void> run() {
    const auto exe = system::executable_path();
    if (!exe) return err("获取自身路径失败：" + exe.error());
    if (!exe->has_parent_path()) return err("自身路径无父目录");
    const std::filesystem::path program_dir = exe->parent_path();
    out("升级程序目录：" + common::path_text(program_dir) + "\n");

    const std::string installed = common::installed_version(program_dir, common::EmptyVersion::kept);
    out("当前版本：" + installed + "\n");

    out("正在查询最新版本 ...\n");
    const std::string base(common::update_base_url());
    KIRRIN_TRY_ASSIGN(const std::string body, http_get(base + std::string(common::latest_version_path)));
    const auto latest = parse_latest(body);
    if (!latest) return err("版本响应 JSON 解析失败：" + latest.error());

    if (latest->version == installed) {
        out("已是最新版本（" + installed + "），无需升级。\n");
        return {};
    }
    out("发现新版本：" + installed + " -> " + latest->version + "\n");
    if (latest->notes && !latest->notes->empty()) out("更新说明：" + *latest->notes + "\n");
    if (!latest->setup) return err("版本 " + latest->version + " 尚未发布安装包");
    const SetupEntry& setup = *latest->setup;
    if (!is_plain_file_name(setup.name)) return err("响应中的文件名非法：" + quoted_literal(setup.name));

    KIRRIN_TRY_ASSIGN(const std::filesystem::path installer_path, download_installer(base, setup));
    KIRRIN_TRY_ASSIGN(const bool pet_stopped, stop_programs(program_dir));
    system::pause(pause_before_installer);

    out("正在启动安装向导，请按提示完成安装 ...\n");
    if (pet_stopped) system::set_environment(restart_pet_variable, "1");
    if (const common::SystemStatus started = common::start_detached(installer_path, program_dir,
                                                                    common::ConsoleWindow::shown);
        !started) {
        return err("启动 " + common::path_text(installer_path) + " 失败：" + common::win32_error_text(started.error()));
    }
    out("升级程序退出，安装向导将继续完成后续安装。\n");
    return {};
}

int main_program() {
    system::prepare_console();
    if (const auto done = run(); !done) {
        system::write_err("[错误] 升级失败：" + done.error() + "\n");
        return 1;
    }
    return 0;
}

}  // namespace upgrade
