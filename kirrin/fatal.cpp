/*
 * Both overloads end in _Exit, one after writing a line to standard error.
 */
#include "kirrin/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace kirrin {

void fatal_exit() { std::_Exit(101); }

void fatal_exit(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    // _Exit may leave stdio buffers unwritten.
    std::fflush(stderr);
    std::_Exit(101);
}

}  // namespace kirrin
