/*
 * Sends the settings program's HTTP requests through the shared client and turns a failed one into
 * a single message for the user. The GET and POST helpers both end in http_request, which passes a
 * fixed profile and the request to http::perform. What comes back is either the answer as text or
 * the step that failed, worded by failure_text. Nothing is kept between calls.
 */
#include "settings/net.h"

#include "common/http.h"
#include "common/syserr.h"

namespace settings {
namespace {

namespace http = common::http;

constexpr http::ClientProfile settings_client{
    .user_agent = "kirrin-settings/1.0",
    .timeout_ms = 5000,
    .crack_before_open = false,
    .timeouts_required = true,
    .cracking = http::Cracking::positions,
    .path = http::RequestPath::path_and_extra_or_root,
    .body = http::BodyReading::available_chunks,
};

// Only the time-out step reports its system error code, and only the two address steps repeat the
// URL. The switch has no default, so a compiler can warn when a new step lacks a text; steps that
// break out get the general message at the end.
std::string failure_text(const http::Failure& failure, std::string_view url) {
    switch (failure.step) {
        case http::Step::open_session: return "WinHttpOpen 失败";
        case http::Step::set_timeouts: return "WinHttpSetTimeouts 失败：" + common::http_error_text(failure.code);
        case http::Step::crack_url: return "URL 无法解析: " + std::string(url);
        case http::Step::connect: return "无法连接服务器（" + std::string(url) + "）";
        case http::Step::open_request: return "WinHttpOpenRequest 失败";
        case http::Step::send: return "发送请求失败（网络不可达）";
        case http::Step::receive: return "接收响应失败（超时）";
        case http::Step::query_status: return "读取状态码失败";
        case http::Step::too_large: return "服务器响应过大（超过 " + std::to_string(http::answer_limit) + " 字节）";
        case http::Step::stalled: return http::stalled_text();
        case http::Step::read_body:       // ends the body, never the request
        case http::Step::refused: break;  // this client takes bodies itself
    }
    return "HTTP 请求失败";
}

}  // namespace

common::Result<HttpResponse> http_request(std::string_view method, std::string_view url,
                                          std::optional<std::string_view> body) {
    auto outcome = http::perform(settings_client, {.method = method, .url = url, .json_body = body});
    // The URL is passed along again because the message is built from it as well as from the
    // failure.
    if (!outcome) return common::err(failure_text(outcome.error(), url));
    return http::as_text(*outcome);
}

// nullopt means no body at all, which differs from post_json with an empty text: that still passes
// a body.
common::Result<HttpResponse> get(std::string_view url) { return http_request("GET", url, std::nullopt); }

common::Result<HttpResponse> post_json(std::string_view url, std::string_view body) {
    return http_request("POST", url, body);
}

}  // namespace settings
