#pragma once
// What the program does to the web view's native window itself: the library
// creates it with a system frame and offers no window operations. Platform file
// (an HWND on Windows, a GtkWindow on Linux).

namespace settings::window {

// Before the window is first sized and shown: no title bar or border drawn by
// the system, and the application icon as the window's icon.
void prepare(void* native_window);
// Once it has its size.
void finish(void* native_window);

void minimize(void* native_window);
void toggle_maximize(void* native_window);
// Moves the window with the pointer while the left button stays down.
void start_dragging(void* native_window);

}  // namespace settings::window
