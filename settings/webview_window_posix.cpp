// Host build: the GtkWindow of the Linux library. GTK 4 is already loaded as the
// library's dependency; its functions are looked up there rather than linked,
// so the program itself needs no GTK to build.
#include <dlfcn.h>

#include <cstdint>

#include "settings/webview_window.h"

namespace settings::window {

namespace {

using gboolean = int;

class Gtk {
public:
    Gtk() : module_(dlopen("libgtk-4.so.1", RTLD_NOW | RTLD_NOLOAD)) {}
    Gtk(const Gtk&) = delete;
    Gtk& operator=(const Gtk&) = delete;
    ~Gtk() {
        if (module_ != nullptr) dlclose(module_);
    }

    // The function of that name and type, or null.
    template <class Fn>
    Fn get(const char* name) const {
        return module_ == nullptr ? nullptr : reinterpret_cast<Fn>(dlsym(module_, name));
    }

private:
    void* module_;
};

void set_flag(void* native_window, const char* setter, bool value) {
    const Gtk gtk;
    if (auto set = gtk.get<void (*)(void*, gboolean)>(setter)) set(native_window, value ? 1 : 0);
}

}  // namespace

void prepare(void* native_window) { set_flag(native_window, "gtk_window_set_decorated", false); }

// The library makes a fixed-size window non-resizable, and GTK then refuses to maximise it.
void finish(void* native_window) { set_flag(native_window, "gtk_window_set_resizable", true); }

void minimize(void* native_window) {
    const Gtk gtk;
    if (auto fn = gtk.get<void (*)(void*)>("gtk_window_minimize")) fn(native_window);
}

void toggle_maximize(void* native_window) {
    const Gtk gtk;
    auto is_maximized = gtk.get<gboolean (*)(void*)>("gtk_window_is_maximized");
    auto maximize = gtk.get<void (*)(void*)>("gtk_window_maximize");
    auto unmaximize = gtk.get<void (*)(void*)>("gtk_window_unmaximize");
    if (is_maximized == nullptr || maximize == nullptr || unmaximize == nullptr) return;
    (is_maximized(native_window) != 0 ? unmaximize : maximize)(native_window);
}

void start_dragging(void* native_window) {
    const Gtk gtk;
    auto get_surface = gtk.get<void* (*)(void*)>("gtk_native_get_surface");
    auto get_display = gtk.get<void* (*)(void*)>("gdk_surface_get_display");
    auto default_seat = gtk.get<void* (*)(void*)>("gdk_display_get_default_seat");
    auto seat_pointer = gtk.get<void* (*)(void*)>("gdk_seat_get_pointer");
    auto device_position = gtk.get<gboolean (*)(void*, void*, double*, double*, unsigned*)>(
        "gdk_surface_get_device_position");
    auto begin_move = gtk.get<void (*)(void*, void*, int, double, double, std::uint32_t)>("gdk_toplevel_begin_move");
    if (!get_surface || !get_display || !default_seat || !seat_pointer || !device_position || !begin_move) return;

    void* surface = get_surface(native_window);
    if (surface == nullptr) return;
    void* seat = default_seat(get_display(surface));
    void* pointer = seat != nullptr ? seat_pointer(seat) : nullptr;
    if (pointer == nullptr) return;
    double x = 0;
    double y = 0;
    device_position(surface, pointer, &x, &y, nullptr);
    begin_move(surface, pointer, 1, x, y, 0);  // button 1; 0: the current time
}

}  // namespace settings::window
