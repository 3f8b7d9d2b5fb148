// Reading a request without sockets: the request line's words, the paths, and
// the marks of a browser acting for a web page.

#include "kirrin/api_request.h"

#include <gtest/gtest.h>

#include <string>

using kirrin::api::MAX_REQUEST_BYTES;
using kirrin::api::read_request;
using kirrin::api::Route;

namespace {

// Feeds raw request bytes to the parser and checks the three things it takes from them: the
// method, the path, and whether a browser sent the request for a web page. A second step, tested
// on its own, turns a path into a route and an event name. The parser reports a method or path it
// doesn't know as it stands, without an error. The tests are tables of independent rows, so a new
// rule can be covered by adding a row.
TEST(ApiRequest, TakesTheFirstTwoWordsOfTheFirstLine) {
    // A missing word comes back as an empty string, not as an error. Words are split at Unicode
    // white space such as U+3000, U+00A0 and U+0085, but U+FEFF isn't white space, so that row
    // yields one long method and no path. Bytes that aren't valid UTF-8 are replaced, not
    // rejected: the cut-off pair E4 B8 becomes a single U+FFFD.
    const struct {
        const char* name;
        std::string bytes;
        std::string method;
        std::string path;
    } cases[] = {
        {"request line with version", "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:9999\r\n\r\n", "GET", "/api/status"},
        {"any method word, no line end", "BREW /api/status", "BREW", "/api/status"},
        {"blanks and tabs around words", "  GET \t /api/status\t \r\n\r\n", "GET", "/api/status"},
        {"ideographic space separates", "GET\u3000/api/status\u3000HTTP/1.1\r\n", "GET", "/api/status"},
        {"no-break space separates", "GET\u00a0/api/status", "GET", "/api/status"},
        {"next line separates", "GET\u0085/api/status", "GET", "/api/status"},
        {"vertical tab and form feed separate", "GET\v\f/api/status", "GET", "/api/status"},
        {"byte-order mark is part of a word", "GET\ufeff/api/status", "GET\ufeff/api/status", ""},
        {"only the first line counts", "GET /nothing HTTP/1.1\r\nGET /api/status\r\n\r\n", "GET", "/nothing"},
        {"line feed alone ends the line", "GET\n/api/status", "GET", ""},
        {"single word", "GET\r\n\r\n", "GET", ""},
        {"blank first line", "\r\nGET /api/status HTTP/1.1\r\n\r\n", "", ""},
        {"only white space", " \t\u3000", "", ""},
        {"invalid UTF-8 becomes U+FFFD", "GET /api/play/\xff HTTP/1.1", "GET", "/api/play/\xef\xbf\xbd"},
        {"broken sequence before a blank", "GET\xe4\xb8 /x", "GET\xef\xbf\xbd", "/x"},
        {"words after the path are not looked at", "GET /x y z", "GET", "/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kirrin::api::Request request = read_request(c.bytes);
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.path, c.path);
    }
}

// Paths are compared byte for byte: case, a query string, a trailing slash or percent-encoding
// makes the status path unknown. Under /api/play/ only the outer slashes go, so //goleft// gives
// goleft while go/left keeps its inner slash. If nothing is left after trimming, the route is
// unknown, not a play with an empty event.
TEST(ApiRequest, RoutesExactPathsAndTrimsSlashesAroundTheEvent) {
    const struct {
        std::string path;
        Route route;
        std::string event;
    } cases[] = {
        {"/api/status", Route::status, ""},
        {"/api/action", Route::status, ""},
        {"/api/status?x=1", Route::unknown, ""},
        {"/api/status/", Route::unknown, ""},
        {"/api/%73tatus", Route::unknown, ""},
        {"/API/status", Route::unknown, ""},
        {"", Route::unknown, ""},
        {"/", Route::unknown, ""},
        {"/api/play", Route::unknown, ""},
        {"/api/play/", Route::unknown, ""},
        {"/api/play////", Route::unknown, ""},
        {"/api/play/goleft", Route::play, "goleft"},
        {"/api/play//goleft//", Route::play, "goleft"},
        {"/api/play/go/left", Route::play, "go/left"},
        {"/api/play/go_left", Route::play, "go_left"},
        {"/api/play/deepthink?x=1", Route::play, "deepthink?x=1"},
        {"/api/playgoleft", Route::unknown, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const kirrin::api::Target target = kirrin::api::route(c.path);
        EXPECT_EQ(target.route, c.route);
        EXPECT_EQ(target.event, c.event);
    }
}

// Each header line passed in must bring its own line end, because only the blank line that closes
// the headers is added here. Text appended to the result is therefore body, which the row with
// Origin in the body relies on.
std::string play_with(const std::string& headers) { return "POST /api/play/deepthink HTTP/1.1\r\n" + headers + "\r\n"; }

TEST(ApiRequest, MarksWhatABrowserSendsForAPage) {
    // Leaves room for the rest of the request: 23 bytes before it and 30 after it make
    // MAX_REQUEST_BYTES - 7, so the blank line still falls inside the read.
    const std::string long_path(MAX_REQUEST_BYTES - 60, '/');
    const struct {
        const char* name;
        std::string bytes;
        bool from_web_page;
    } cases[] = {
        {"Origin of a page", play_with("Host: 127.0.0.1:9999\r\nOrigin: http://evil.example\r\n"), true},
        {"Origin null", play_with("Origin: null\r\n"), true},
        {"Origin empty, lower-case name", play_with("origin:\r\n"), true},
        {"Origin after other headers", play_with("Host: localhost\r\nAccept: */*\r\nORIGIN: x\r\n"), true},
        {"Origin with blanks before the colon", play_with("Origin : x\r\n"), true},
        {"Host of a rebound name", play_with("Host: evil.example\r\n"), true},
        {"Host of a rebound name with the port", play_with("Host: evil.example:9999\r\n"), true},
        {"Host that only starts with 127.0.0.1", play_with("Host: 127.0.0.1.evil.example\r\n"), true},
        {"Host with a bad port", play_with("Host: localhost:99x\r\n"), true},
        {"Host with an empty port", play_with("Host: localhost:\r\n"), true},
        {"Host with a six-digit port", play_with("Host: localhost:999999\r\n"), true},
        {"empty Host", play_with("Host:\r\n"), true},
        {"second Host header", play_with("Host: localhost\r\nHost: evil.example\r\n"), true},
        {"page-started request without Origin", play_with("Sec-Fetch-Site: cross-site\r\n"), true},
        {"same-site page", play_with("Sec-Fetch-Site: same-site\r\n"), true},
        {"headers cut off by the full read", "GET /api/play/deepthink" + std::string(MAX_REQUEST_BYTES, '/'), true},
        {"full read ending inside the headers",
         ("GET /a HTTP/1.1\r\nX: " + std::string(MAX_REQUEST_BYTES, 'x')).substr(0, MAX_REQUEST_BYTES), true},
        {"curl's request", play_with("Host: 127.0.0.1:9999\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n"), false},
        {"Host localhost:9999", play_with("Host: localhost:9999\r\n"), false},
        {"Host LOCALHOST", play_with("Host: LOCALHOST\r\n"), false},
        {"Host 127.0.0.1", play_with("Host: 127.0.0.1\r\n"), false},
        {"Host [::1]:9999", play_with("Host: [::1]:9999\r\n"), false},
        {"Host with blanks around the value", play_with("Host: \t localhost \r\n"), false},
        {"no headers at all", "POST /api/play/deepthink", false},
        {"headers without their end", "POST /api/play/deepthink HTTP/1.1\r\nHost: localhost\r\n", false},
        {"the user's own navigation", play_with("Sec-Fetch-Site: none\r\n"), false},
        {"Sec-Fetch-Site NONE", play_with("Sec-Fetch-Site: NONE\r\n"), false},
        {"Origin in the body is not a header", play_with("Content-Length: 9\r\n") + "Origin: x", false},
        {"header line without a colon", play_with("Origin\r\n"), false},
        {"long request whose headers end in the read",
         "GET /api/play/deepthink" + long_path + " HTTP/1.1\r\nHost: localhost\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps what one full read would hold. If it is full and the headers haven't ended, a mark
        // could lie beyond the cut, so the request counts as a page's; a shorter text without the
        // blank line doesn't.
        const std::string first_read = c.bytes.substr(0, MAX_REQUEST_BYTES);
        EXPECT_EQ(read_request(first_read).from_web_page, c.from_web_page);
    }
}

}  // namespace
