/*
 * Works out where the window's top-left corner goes at start and after a resize, and stores where
 * it was left. At start the stored text is parsed and fitted on the monitors, and when either
 * gives nothing the default corner is used. remember_place is the way back: it reads the window's
 * rectangle and writes the corner if it differs from the last one written.
 */
#include "kirrin/place.h"

#include <algorithm>
#include <charconv>

#include "kirrin/compose.h"

namespace kirrin {
namespace {

// Rectangles in 64 bits: a stored corner near the integer limits must not wrap onto a monitor.
struct Span {
    // right and bottom lie just outside the rectangle, so a width is right - left and rectangles
    // that only touch overlap by 0.
    std::int64_t left, top, right, bottom;
};

Span span_of(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

bool contains(const Span& outer, const Span& inner) {
    return outer.left <= inner.left && inner.right <= outer.right && outer.top <= inner.top &&
           inner.bottom <= outer.bottom;
}

std::int64_t overlap(const Span& a, const Span& b) {
    const std::int64_t width = std::min(a.right, b.right) - std::max(a.left, b.left);
    const std::int64_t height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    // Both signs are tested before multiplying: gaps of -10 and -20 would otherwise give an area
    // of 200.
    return width > 0 && height > 0 ? width * height : 0;
}

// The nearest start of a window of that side inside [low, high); a span too
// small for it keeps the window's start at its low edge.
std::int32_t clamp_start(std::int64_t start, std::int32_t low, std::int32_t high, std::uint32_t side) {
    // The max also keeps last from falling below low, which std::clamp requires. For a side of 210
    // in 0 to 1920 last is 1710; in 0 to 200 it is 0.
    const std::int64_t last = std::max<std::int64_t>(low, std::int64_t{high} - side);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(start, low, last));
}

std::optional<std::int32_t> parse_int(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end is compared to refuse
    // "12px"; a leading space or plus sign is refused too.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

Point default_position(std::int32_t screen_width, std::int32_t screen_height, std::uint32_t side) {
    // Half the divisor is added to round to the nearest pixel. A side of WINDOW_SIZE gives 60,
    // twice that gives 120.
    const auto right = static_cast<std::int32_t>((60 * side + WINDOW_SIZE / 2) / WINDOW_SIZE);
    const auto bottom = static_cast<std::int32_t>((80 * side + WINDOW_SIZE / 2) / WINDOW_SIZE);
    const auto s = static_cast<std::int32_t>(side);
    return {screen_width - s - right, screen_height - s - bottom};
}

std::string place_text(Point place) { return std::to_string(place.x) + "," + std::to_string(place.y); }

std::optional<Point> parse_place(std::string_view text) {
    // Splitting at the first comma leaves any other in the second part, where parse_int refuses
    // it.
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::optional<std::int32_t> x = parse_int(text.substr(0, comma));
    const std::optional<std::int32_t> y = parse_int(text.substr(comma + 1));
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
}

std::optional<Point> fit_on_monitors(Point saved, std::span<const Monitor> monitors, std::uint32_t side) {
    const Span window{saved.x, saved.y, std::int64_t{saved.x} + side, std::int64_t{saved.y} + side};
    const Monitor* most = nullptr;
    std::int64_t most_area = 0;
    for (const Monitor& monitor : monitors) {
        // A full fit in any work area wins at once, even after an earlier monitor was noted as
        // overlapping.
        if (contains(span_of(monitor.work), window)) return saved;
        // The overlap is taken with the whole monitor, so a window lying behind the taskbar still
        // finds its monitor and is moved into the work area. On a tie the earlier monitor stays.
        if (const std::int64_t area = overlap(span_of(monitor.area), window); area > most_area) {
            most = &monitor;
            most_area = area;
        }
    }
    if (most == nullptr) return std::nullopt;
    return Point{clamp_start(window.left, most->work.left, most->work.right, side),
                 clamp_start(window.top, most->work.top, most->work.bottom, side)};
}

Point start_position(std::int32_t screen_width, std::int32_t screen_height, std::uint32_t side) {
    std::optional<Point> saved;
    // A stored text that does not parse leads to the default; the old values are read only when
    // there is no text.
    if (const std::optional<std::string> text = read_place_text()) {
        saved = parse_place(*text);
    } else if ((saved = read_old_place())) {
        // Stored as read, before fitting. If the write fails, this start still uses the place.
        write_place_text(place_text(*saved));
    }
    if (saved) {
        if (const std::optional<Point> fitted = fit_on_monitors(*saved, monitors(), side)) return *fitted;
    }
    return default_position(screen_width, screen_height, side);
}

Point resized_position(Point at, std::uint32_t old_side, std::uint32_t new_side) {
    // From side 200 to 300 at (100, 100) the corner becomes (50, 0): the bottom middle stays at
    // (200, 300).
    const std::int64_t x = std::int64_t{at.x} + (std::int64_t{old_side} - std::int64_t{new_side}) / 2;
    const std::int64_t y = std::int64_t{at.y} + std::int64_t{old_side} - std::int64_t{new_side};
    return {static_cast<std::int32_t>(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX)),
            static_cast<std::int32_t>(std::clamp<std::int64_t>(y, INT32_MIN, INT32_MAX))};
}

void remember_place(PlaceMemory& memory, WindowHandle window) {
    const std::optional<Rect> rect = window_rect(window);
    if (!rect) return;
    const Point place{rect->left, rect->top};
    // written is empty at first, so the first call with a readable rectangle tries to write.
    if (memory.written == place) return;
    // Noted only on success, so a failed write is tried again at the next call.
    if (write_place_text(place_text(place))) memory.written = place;
}

}  // namespace kirrin
