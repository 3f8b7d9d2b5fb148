#include <gtest/gtest.h>

#include "kirrin/command_line.h"

using namespace kirrin;

namespace {

// The program's name ends as CommandLineToArgvW ends it: quotes hold blanks,
// and nothing else does.
TEST(CommandLine, TellsArgumentsFromTheProgramsOwnName) {
    const struct {
        const char16_t* line;
        bool arguments;
    } cases[] = {
        {u"", false},
        {u"kirrin.exe", false},
        {u"kirrin.exe   \t", false},
        {u"\"C:\\Program Files\\Kirrin\\kirrin.exe\"", false},
        {u"\"C:\\Program Files\\Kirrin\\kirrin.exe\"  ", false},
        {u"\"C:\\Program Files\\Kirrin\\kirrin.exe", false},  // no closing quote: all of it is the name
        {u"kirrin.exe clip.h265", true},
        {u"kirrin.exe\tclip.h265", true},
        {u"\"C:\\Program Files\\Kirrin\\kirrin.exe\" clip.h265", true},
        {u"\"C:\\Kirrin\\kirrin.exe\"clip.h265", true},  // the name ends at its quote
        {u"kirrin.exe \"\"", true},                      // one empty argument
        {u"C:\\Kirrin\\ki\"rr in\".exe x", true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        EXPECT_EQ(names_arguments(cases[i].line), cases[i].arguments);
    }
}

}  // namespace
