#include "kirrin/place.h"

#include <algorithm>

#include "kirrin/compose.h"

namespace kirrin {

Point default_position(std::int32_t screen_width, std::int32_t screen_height, std::uint32_t side) {
    const auto right = static_cast<std::int32_t>((60 * side + WINDOW_SIZE / 2) / WINDOW_SIZE);
    const auto bottom = static_cast<std::int32_t>((80 * side + WINDOW_SIZE / 2) / WINDOW_SIZE);
    const auto s = static_cast<std::int32_t>(side);
    return {screen_width - s - right, screen_height - s - bottom};
}

Point start_position(std::int32_t screen_width, std::int32_t screen_height, std::uint32_t side) {
    if (const std::optional<Point> saved = read_saved_place()) {
        // In 64 bits: a stored corner near the integer limits must not wrap onto a monitor.
        const std::int64_t right = std::int64_t{saved->x} + side;
        const std::int64_t bottom = std::int64_t{saved->y} + side;
        if (right <= INT32_MAX && bottom <= INT32_MAX &&
            on_a_monitor({saved->x, saved->y, static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)})) {
            return *saved;
        }
    }
    return default_position(screen_width, screen_height, side);
}

Point resized_position(Point at, std::uint32_t old_side, std::uint32_t new_side) {
    const std::int64_t x = std::int64_t{at.x} + (std::int64_t{old_side} - std::int64_t{new_side}) / 2;
    const std::int64_t y = std::int64_t{at.y} + std::int64_t{old_side} - std::int64_t{new_side};
    return {static_cast<std::int32_t>(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX)),
            static_cast<std::int32_t>(std::clamp<std::int64_t>(y, INT32_MIN, INT32_MAX))};
}

void remember_place(PlaceMemory& memory, WindowHandle window) {
    const std::optional<Rect> rect = window_rect(window);
    if (!rect) return;
    const Point place{rect->left, rect->top};
    if (memory.written == place) return;
    if (write_saved_place(place)) memory.written = place;
}

}  // namespace kirrin
