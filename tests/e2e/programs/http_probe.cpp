// Makes one request with one of the three programs' HTTP clients, so the
// end-to-end tests can check each against real WinHTTP and a loopback server.
//
//   http_probe kirrin|upgrade URL
//   http_probe settings METHOD URL [BODY]     (BODY: sent with post_json's header)
//
// Prints one JSON object on standard output, as bytes: {"ok":true,"status":N,
// "body_hex":"…"} or {"ok":false,"error":"…"}, and "elapsed_ms" in both. The
// upgrade client gives no status: it is 200 whenever it succeeds.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/json_writer.h"
#include "common/text.h"
#include "common/wide_win32.h"
#include "kirrin/net.h"
#include "settings/net.h"
#include "upgrade/upgrade.h"

namespace {

std::string utf8(const wchar_t* text) { return common::utf16_to_utf8(common::utf16_units(text)); }

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

struct Answer {
    bool ok = false;
    std::uint32_t status = 0;
    std::string body;
    std::string error;
};

template <class R>
Answer answer_of(const R& r) {
    if (!r) return {false, 0, {}, r.error()};
    if constexpr (requires { r->status; }) {
        return {true, r->status, r->body, {}};
    } else {
        return {true, 200, *r, {}};
    }
}

int usage() {
    std::fputs("usage: http_probe kirrin|upgrade URL | http_probe settings METHOD URL [BODY]\n", stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    if (args.empty()) return usage();

    const auto started = std::chrono::steady_clock::now();
    Answer answer;
    if ((args[0] == "kirrin" || args[0] == "upgrade") && args.size() == 2) {
        answer = args[0] == "kirrin" ? answer_of(kirrin::http_get(args[1])) : answer_of(upgrade::http_get(args[1]));
    } else if (args[0] == "settings" && (args.size() == 3 || args.size() == 4)) {
        std::optional<std::string_view> body;
        if (args.size() == 4) body = args[3];
        answer = answer_of(settings::http_request(args[1], args[2], body));
    } else {
        return usage();
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               started);

    common::json::Writer out;
    out.begin_object();
    out.key("ok");
    out.boolean(answer.ok);
    if (answer.ok) {
        out.key("status");
        out.unsigned_integer(answer.status);
        out.key("body_hex");
        out.string(hex(answer.body));
    } else {
        out.key("error");
        out.string(answer.error);
    }
    out.key("elapsed_ms");
    out.integer(elapsed.count());
    out.end_object();
    const std::string text = out.take() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
