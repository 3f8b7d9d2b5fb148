#pragma once
// Reading a control request: what its first read asks for and whether a web
// browser sent it on a page's behalf. Pure: no sockets, no threads.

#include <cstddef>
#include <string>
#include <string_view>

namespace kirrin::api {

inline constexpr std::size_t MAX_REQUEST_BYTES = 4096;

struct Request {
    // Carries a mark that a browser puts on requests a web page makes.
    bool from_web_page = false;
    // The first two words of the request line; path is empty when the line
    // has fewer than two.
    std::string method;
    std::string path;
};

// bytes: what the connection's one read gave, at most MAX_REQUEST_BYTES.
Request read_request(std::string_view bytes);

enum class Route { status, play, unknown };

struct Target {
    Route route = Route::unknown;
    std::string event;  // for play: the control event name
};

Target route(std::string_view path);

}  // namespace kirrin::api
