#pragma once
// The settings program's HTTP client: one synchronous request per call, as
// "kirrin-settings/1.0" with 5-second time-outs. Every status code is a
// success; what a code other than 200 means is the caller's matter.

#include <optional>
#include <string_view>

#include "common/http.h"
#include "common/result.h"

namespace settings {

using HttpResponse = common::http::TextResponse;

// method "GET" or "POST"; url an absolute http:// or https:// URL (UTF-8). A body
// is sent as JSON, with the header "Content-Type: application/json".
common::Result<HttpResponse> http_request(std::string_view method, std::string_view url,
                                          std::optional<std::string_view> body);

common::Result<HttpResponse> get(std::string_view url);

// body: a serialised JSON document.
common::Result<HttpResponse> post_json(std::string_view url, std::string_view body);

}  // namespace settings
