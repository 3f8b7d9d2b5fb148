#pragma once
// Whether a Windows command line names anything after the program, read as
// the C runtime reads the program's name: up to the closing quote when it
// starts with one, else up to the first blank or tab.

#include <string_view>

namespace kirrin {

bool names_arguments(std::u16string_view command_line);

}  // namespace kirrin
