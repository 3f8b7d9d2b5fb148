#pragma once
// The pet's HTTP client: one synchronous GET per call, as "kirrin/1.0" with
// 3-second time-outs; the URL is cracked before anything is opened. Every status
// code is a success; the caller decides what a code other than 200 means.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kirrin {

struct HttpResponse {
    std::uint16_t status = 0;
    std::string body;  // UTF-8; each invalid sequence of the response became U+FFFD
};

// url: an absolute http:// or https:// URL (UTF-8).
common::Result<HttpResponse> http_get(std::string_view url);

}  // namespace kirrin
