#include <windows.h>

#include <system_error>
#include <thread>

#include "common/text.h"
#include "common/wide_win32.h"
#include "kirrin/tray_update.h"

namespace kirrin {

bool show_update_box(const UpdateBox& box) {
    UINT style = MB_OK | MB_ICONINFORMATION;
    if (box.kind == UpdateBox::Kind::new_version) style = MB_YESNO | MB_ICONQUESTION;
    if (box.kind == UpdateBox::Kind::failed) style = MB_OK | MB_ICONWARNING;
    // No owner: the pet window is a tool window that takes no activation. On
    // top, as the pet is, and in the foreground, since the user asked for it.
    style |= MB_TOPMOST | MB_SETFOREGROUND;
    const int chosen = MessageBoxW(nullptr, common::wide_ptr(common::wide(box.text)),
                                   common::wide_ptr(common::wide(UPDATE_CAPTION)), style);
    return box.kind == UpdateBox::Kind::new_version && chosen == IDYES;
}

bool start_tray_update_check(WindowHandle window) {
    const HWND hwnd = static_cast<HWND>(window);
    try {
        std::thread([hwnd] {
            tray_update_check();
            PostMessageW(hwnd, UPDATE_CHECK_DONE, 0, 0);
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace kirrin
