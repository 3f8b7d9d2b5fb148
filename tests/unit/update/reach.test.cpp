#include <gtest/gtest.h>

#include <string>

#include "kirrin/server_reach.h"

namespace {

TEST(ServerReach, FindsTheHostOfAnUpdateUrl) {
    const struct {
        const char* url;
        const char* host;
    } cases[] = {
        {"https://updates.kirrin.invalid/api/version/latest/kirrin", "updates.kirrin.invalid"},
        {"http://127.0.0.1:8123/api/version/latest/kirrin", "127.0.0.1"},
        {"https://example.com", "example.com"},
        {"https://example.com:443", "example.com"},
        {"https://example.com?x=1", "example.com"},
        {"https://example.com#top", "example.com"},
        {"http://[::1]:8080/latest", "::1"},
        {"http://user:secret@example.com:81/", "example.com"},
        {"http://[::1/latest", ""},  // an unclosed literal names no host
        {"http:///latest", ""},
        {"example.com/latest", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kirrin::url_host(c.url), c.host) << c.url;
}

}  // namespace
