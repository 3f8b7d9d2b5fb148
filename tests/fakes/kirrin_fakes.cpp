#include "tests/fakes/kirrin_fakes.h"

#include "kirrin/sensors.h"
#include "kirrin/update.h"

namespace kirrin {

std::optional<Rect> window_rect(WindowHandle) { return fakes::desktop.window; }

std::int32_t primary_screen_width() { return fakes::desktop.screen_width; }

// Moves keep the size, as SetWindowPos with SWP_NOSIZE does.
void move_window(WindowHandle, std::int32_t x, std::int32_t y) {
    fakes::desktop.moves.emplace_back(x, y);
    if (fakes::desktop.window) {
        kirrin::Rect& r = *fakes::desktop.window;
        r = {x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
    }
}

Instant now() { return fakes::clock_now; }

std::optional<Point> read_saved_place() { return fakes::place.saved; }

bool write_saved_place(Point place) {
    fakes::place.writes.push_back(place);
    if (fakes::place.write_fails) return false;
    fakes::place.saved = place;
    return true;
}

// As MonitorFromRect with MONITOR_DEFAULTTONULL: some monitor shares an area with rect.
bool on_a_monitor(const Rect& rect) {
    for (const Rect& m : fakes::place.monitors) {
        if (rect.left < m.right && m.left < rect.right && rect.top < m.bottom && m.top < rect.bottom) return true;
    }
    return false;
}

std::optional<std::string> declined_update() { return fakes::declined_update; }

bool trae_mouse_focus() {
    ++fakes::sensors.trae_reads;
    return fakes::sensors.trae;
}

bool fullscreen_active() {
    ++fakes::sensors.fullscreen_reads;
    return fakes::sensors.fullscreen;
}

}  // namespace kirrin
