/*
 * Hands the arguments after the program name, converted to UTF-8, to run_helper and exits with the
 * status it returns.
 */
#include <string>
#include <vector>

#include "common/text.h"
#include "common/wide_win32.h"
#include "installer/setup_helper.h"
#include "upgrade/system.h"

int wmain(int argc, wchar_t** argv) {
    upgrade::system::prepare_console();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(common::utf16_to_utf8(common::utf16_units(argv[i])));
    return installer::run_helper(args);
}
