/*
 * Chooses where the pet's window appears at start and stores its corner later, skipping the write
 * when the corner equals the last one stored in this run.
 */
#include "kirrin/place.h"

#include "kirrin/compose.h"

namespace kirrin {

Point default_position(std::int32_t screen_width, std::int32_t screen_height) {
    return {screen_width - 270, screen_height - 290};
}

Point start_position(std::int32_t screen_width, std::int32_t screen_height) {
    if (const std::optional<Point> saved = read_saved_place()) {
        // In 64 bits: a stored corner near the integer limits must not wrap onto a monitor.
        const std::int64_t right = std::int64_t{saved->x} + WINDOW_SIZE;
        const std::int64_t bottom = std::int64_t{saved->y} + WINDOW_SIZE;
        // The range test must come first, because only then do the narrowing casts keep their
        // values.
        if (right <= INT32_MAX && bottom <= INT32_MAX &&
            on_a_monitor({saved->x, saved->y, static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)})) {
            return *saved;
        }
    }
    return default_position(screen_width, screen_height);
}

void remember_place(PlaceMemory& memory, WindowHandle window) {
    const std::optional<Rect> rect = window_rect(window);
    if (!rect) return;
    const Point place{rect->left, rect->top};
    if (memory.written == place) return;
    // A refused write leaves the old value in place, so the next call tries again instead of
    // taking the corner as stored.
    if (write_saved_place(place)) memory.written = place;
}

}  // namespace kirrin
