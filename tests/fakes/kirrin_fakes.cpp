/*
 * Stands in for the pet's desktop, sensors, stored choices, update boxes and clock with plain
 * variables in fakes. Reads return what a test has put there, and the sensor reads also count
 * themselves. Writes change the same variables, so a later read sees them, unless the test has
 * told them to fail. Nothing here resets that state, so it carries over from one test to the next
 * unless the test restores it.
 */
#include "tests/fakes/kirrin_fakes.h"

#include "kirrin/choice.h"
#include "kirrin/library.h"
#include "kirrin/sensors.h"
#include "kirrin/server_reach.h"
#include "kirrin/update.h"

namespace kirrin {

std::optional<Rect> window_rect(WindowHandle) { return fakes::desktop.window; }

bool proxy_configured() { return fakes::reach.proxy; }

bool name_resolves(const std::string& host) {
    fakes::reach.looked_up.push_back(host);
    return fakes::reach.resolves;
}

std::int32_t primary_screen_width() { return fakes::desktop.screen_width; }

// Moves keep the size, as SetWindowPos with SWP_NOSIZE does.
void move_window(WindowHandle, std::int32_t x, std::int32_t y) {
    // Recorded even when there is no window to move.
    fakes::desktop.moves.emplace_back(x, y);
    if (fakes::desktop.window) {
        kirrin::Rect& r = *fakes::desktop.window;
        // The new edges are worked out from the old ones before r is overwritten. A window {10,
        // 20, 110, 70} moved to (0, 5) becomes {0, 5, 100, 55}.
        r = {x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
    }
}

Instant now() { return fakes::clock_now; }

std::optional<std::string> read_place_text() { return fakes::place.text; }

std::optional<Point> read_old_place() { return fakes::place.old_place; }

bool write_place_text(std::string_view text) {
    // The attempt is noted before the failure check, so refused writes are listed too.
    fakes::place.writes.emplace_back(text);
    if (fakes::place.write_fails) return false;
    fakes::place.text = std::string(text);
    // A successful write drops the old place, so read_old_place finds nothing from then on; a
    // failed write keeps both.
    fakes::place.old_place.reset();
    return true;
}

std::vector<Monitor> monitors() { return fakes::place.monitors; }

bool show_update_box(const UpdateBox& box) {
    fakes::update_boxes.shown.push_back(box);
    // The scripted consent counts only for a new version; other kinds of box answer false.
    return box.kind == UpdateBox::Kind::new_version && fakes::update_boxes.update;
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

std::optional<std::string> read_character_choice() { return fakes::choices.character; }

bool write_character_choice(std::string_view id) {
    if (fakes::choices.write_fails) return false;
    fakes::choices.character = std::string(id);
    // Every successful write is a change for the watch, even one that stores the same value again.
    ++fakes::choices.pending_changes;
    return true;
}

std::optional<std::uint32_t> read_size_choice() { return fakes::choices.size; }

bool write_size_choice(std::uint32_t percent) {
    if (fakes::choices.write_fails) return false;
    fakes::choices.size = percent;
    ++fakes::choices.pending_changes;
    return true;
}

// Empty because what there is to report lives in fakes::choices, shared by all watches.
struct ChoiceWatch {};

std::shared_ptr<ChoiceWatch> watch_choices() { return std::make_shared<ChoiceWatch>(); }

// There is no event to wait on, so changes are noticed only by asking choices_changed.
void* watch_event(ChoiceWatch&) { return nullptr; }

bool choices_changed(ChoiceWatch&) {
    if (fakes::choices.pending_changes == 0) return false;
    // Clears the whole count: three writes give one true, then false until the next write.
    fakes::choices.pending_changes = 0;
    return true;
}

std::filesystem::path library_folder() { return fakes::choices.library; }

std::optional<std::u16string> program_under_pointer() {
    ++fakes::sensors.pointer_reads;
    return fakes::sensors.pointer_program;
}

std::optional<std::u16string> program_in_front() {
    ++fakes::sensors.front_reads;
    return fakes::sensors.front_program;
}

std::optional<std::chrono::milliseconds> time_without_input() {
    ++fakes::sensors.input_reads;
    return fakes::sensors.without_input;
}

int local_minutes() {
    ++fakes::sensors.clock_reads;
    return fakes::sensors.minutes;
}

}  // namespace kirrin
