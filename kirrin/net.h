#pragma once
// The pet's HTTP client: one synchronous GET per call, as "kirrin/1.0" with
// 3-second time-outs; the URL is cracked before anything is opened. Every status
// code is a success; the caller decides what a code other than 200 means.

#include <string_view>

#include "common/http.h"
#include "common/result.h"

namespace kirrin {

using HttpResponse = common::http::TextResponse;

// url: an absolute http:// or https:// URL (UTF-8).
common::Result<HttpResponse> http_get(std::string_view url);

}  // namespace kirrin
