/*
 * Checks when common::Owner closes the handle it holds: at scope exit, after moves, on reset, on
 * an early close and when an out parameter replaces it. CountedTraits logs each close in the
 * shared vector closed, so a test must clear it first and can then compare both the number and the
 * order of closes.
 */
#include "common/owner.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Handles are small numbers, 0 is none; every close is logged.
std::vector<int> closed;

struct CountedTraits {
    using Native = int;
    static Native none() { return 0; }
    // Logs before deciding the result, so a refused close is counted too.
    static bool close(Native handle) {
        closed.push_back(handle);
        return handle != 13;  // 13 is a handle the system refuses to close
    }
};
using Counted = common::Owner<CountedTraits>;

// What a system call with an out parameter does.
void open_into(int& handle, int value) { handle = value; }

TEST(Owner, EveryHandleIsClosedExactlyOnceWhateverHappensToItsOwner) {
    struct Case {
        const char* what;
        std::function<void()> run;
        std::vector<int> closed;
    };
    const Case cases[] = {
        {"goes out of scope", [] { const Counted a(1); }, {1}},
        {"none is never closed", [] { const Counted a; }, {}},
        {"moved, then both go",
         [] {
             // The move leaves a holding none, so b alone closes 1.
             Counted a(1);
             const Counted b(std::move(a));
         },
         {1}},
        {"move-assigned over another",
         [] {
             Counted a(1);
             Counted b(2);
             b = std::move(a);  // 2 closes here
         },
         {2, 1}},
        {"assigned to itself",
         [] {
             Counted a(1);
             // Through this reference the owner is moved onto itself; it must still close 1, and
             // once.
             Counted& same = a;
             a = std::move(same);
         },
         {1}},
        {"released",
         [] {
             Counted a(1);
             // After release the caller owns the handle, so the expected log is empty.
             EXPECT_EQ(a.release(), 1);
         },
         {}},
        {"reset to another",
         [] {
             Counted a(1);
             a.reset(2);
         },
         {1, 2}},
        {"closed early",
         [] {
             Counted a(1);
             EXPECT_TRUE(a.close());
             EXPECT_FALSE(a.valid());
         },
         {1}},
        {"received from an out parameter, over what it held",
         [] {
             Counted a(1);
             // Asking for the out parameter gives up 1, which closes; 2 closes at scope exit.
             open_into(a.receive(), 2);
             EXPECT_EQ(a.get(), 2);
         },
         {1, 2}},
    };
    for (const Case& c : cases) {
        closed.clear();
        c.run();
        EXPECT_EQ(closed, c.closed) << c.what;
    }
}

TEST(Owner, CloseSaysWhetherTheSystemClosedIt) {
    closed.clear();
    Counted refused(13);
    EXPECT_FALSE(refused.close());
    Counted nothing;
    EXPECT_TRUE(nothing.close());
    // Both owners are still in scope here: 13 was tried once, and closing an empty owner succeeded
    // without reaching the traits.
    EXPECT_EQ(closed, std::vector<int>{13});
}

}  // namespace
