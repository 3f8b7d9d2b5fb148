/*
 * Finds where the program's name ends, then looks beyond it for a character that is neither blank
 * nor tab, so that trailing blanks alone do not count as an argument.
 */
#include "kirrin/command_line.h"

namespace kirrin {

bool names_arguments(std::u16string_view command_line) {
    std::size_t rest = 0;
    if (!command_line.empty() && command_line.front() == u'"') {
        const std::size_t closing = command_line.find(u'"', 1);
        if (closing == std::u16string_view::npos) return false;  // the name runs to the end
        rest = closing + 1;
    } else {
        rest = command_line.find_first_of(u" \t");
        if (rest == std::u16string_view::npos) return false;
    }
    return command_line.find_first_not_of(u" \t", rest) != std::u16string_view::npos;
}

}  // namespace kirrin
