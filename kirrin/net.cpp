#include "kirrin/net.h"

#include "common/http.h"

namespace kirrin {
namespace {

namespace http = common::http;

constexpr http::ClientProfile pet_client{
    .user_agent = "kirrin/1.0",
    .timeout_ms = 3000,
    .crack_before_open = true,
    .timeouts_required = false,
    .cracking = http::Cracking::fixed_buffers,
    .path = http::RequestPath::path_or_root,
    .body = http::BodyReading::available_chunks_until_empty_read,
};

std::string failure_text(const http::Failure& failure, std::string_view url) {
    switch (failure.step) {
        case http::Step::open_session: return "WinHttpOpen 失败";
        case http::Step::crack_url: return "URL 解析失败（仅支持 http/https 绝对地址）：" + std::string(url);
        case http::Step::connect: return "连接服务器失败：" + std::string(url);
        case http::Step::open_request: return "创建请求失败";
        case http::Step::send: return "发送请求失败（网络不可达或超时）";
        case http::Step::receive: return "接收响应失败（网络不可达或超时）";
        case http::Step::query_status: return "读取响应状态码失败";
        case http::Step::too_large: return "服务器响应过大（超过 " + std::to_string(http::answer_limit) + " 字节）";
        case http::Step::stalled: return http::stalled_text();
        case http::Step::set_timeouts:    // ignored by this client
        case http::Step::read_body:       // ends the body, never the request
        case http::Step::refused: break;  // this client takes bodies itself
    }
    return "HTTP 请求失败";
}

}  // namespace

common::Result<HttpResponse> http_get(std::string_view url) {
    auto outcome = http::perform(pet_client, {.method = "GET", .url = url, .json_body = std::nullopt});
    if (!outcome) return common::err(failure_text(outcome.error(), url));
    return http::as_text(*outcome);
}

}  // namespace kirrin
