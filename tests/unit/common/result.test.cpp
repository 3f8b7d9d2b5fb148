/*
 * Checks how common::Result carries a value or an error through nested calls. KIRRIN_TRY returns
 * the callee's error from the enclosing function, and KIRRIN_TRY_ASSIGN does the same or else
 * binds the value to a variable. The errors are a struct, a text and a plain number in turn, and
 * each must reach the outer caller unchanged.
 */
#include "common/result.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using common::Result;

enum class Stage { open, read, close };
struct StageFailure {
    Stage stage;
    std::uint32_t code = 0;
};

// Three stages, each failing when told; the log says which ones ran.
struct Pipeline {
    // Empty means that no stage fails, because an empty optional compares unequal to every stage.
    std::optional<Stage> failing;
    std::vector<Stage> ran;

    // The stage is logged before the check, so the failing one is the last entry in ran. Its code
    // is 100 plus its position in the enum: 100 for open, 101 for read, 102 for close.
    Result<void, StageFailure> step(Stage stage) {
        ran.push_back(stage);
        if (failing == stage) return common::fail(StageFailure{stage, 100 + static_cast<std::uint32_t>(stage)});
        return {};
    }
    // The failure passes from a Result<void> into a Result of another value type; the error type
    // is what the two share.
    Result<std::unique_ptr<int>, StageFailure> read() {
        KIRRIN_TRY(step(Stage::read));
        return std::make_unique<int>(42);
    }
    Result<int, StageFailure> run() {
        KIRRIN_TRY(step(Stage::open));
        // A unique_ptr cannot be copied, so this also shows that the macro moves the value out.
        // The result is 42 + 1 = 43.
        KIRRIN_TRY_ASSIGN(const std::unique_ptr<int> number, read());
        KIRRIN_TRY(step(Stage::close));
        return *number + 1;
    }
};

TEST(Result, PropagatesTheFirstFailureWithItsOwnTypeAndStopsThere) {
    struct Case {
        std::optional<Stage> failing;
        std::vector<Stage> ran;
    };
    const Case cases[] = {
        {std::nullopt, {Stage::open, Stage::read, Stage::close}},
        {Stage::open, {Stage::open}},
        {Stage::read, {Stage::open, Stage::read}},
        {Stage::close, {Stage::open, Stage::read, Stage::close}},
    };
    for (const Case& c : cases) {
        Pipeline pipeline{c.failing, {}};
        const Result<int, StageFailure> outcome = pipeline.run();
        EXPECT_EQ(pipeline.ran, c.ran);
        // Has to stop the test on a mismatch, as the lines below read the error or the value
        // according to c.failing.
        ASSERT_EQ(outcome.ok(), !c.failing.has_value());
        if (c.failing) {
            EXPECT_EQ(outcome.error().stage, *c.failing);
            EXPECT_EQ(outcome.error().code, 100 + static_cast<std::uint32_t>(*c.failing));
        } else {
            EXPECT_EQ(*outcome, 43);
        }
    }
}

Result<std::string> text_or_error(bool good) {
    if (good) return std::string("value");
    return common::err("error");
}

// A text value and a text error are told apart by how they were made.
Result<std::size_t> length_of(bool good) {
    // On success text is "value", so the length is 5; on failure the return below is not reached.
    KIRRIN_TRY_ASSIGN(std::string text, text_or_error(good));
    return text.size();
}

TEST(Result, TextErrorsKeepTheirWordsThroughPropagation) {
    const Result<std::string> good = text_or_error(true);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, "value");
    const Result<std::string> bad = text_or_error(false);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "error");

    const Result<std::size_t> length = length_of(true);
    ASSERT_TRUE(length);
    EXPECT_EQ(*length, 5u);
    const Result<std::size_t> failed = length_of(false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "error");
}

Result<void, std::uint32_t> status(std::uint32_t code) {
    if (code != 0) return common::fail(code);
    return {};
}

// The first non-zero code wins: with 5 and 2 the error is 5, and the second call is not made.
Result<void, std::uint32_t> both(std::uint32_t first, std::uint32_t second) {
    KIRRIN_TRY(status(first));
    KIRRIN_TRY(status(second));
    return {};
}

TEST(Result, SystemCodesAsErrors) {
    struct Case {
        std::uint32_t first, second;
        std::optional<std::uint32_t> error;
    };
    const Case cases[] = {{0, 0, std::nullopt}, {5, 0, 5}, {0, 2, 2}, {5, 2, 5}};
    for (const Case& c : cases) {
        const Result<void, std::uint32_t> outcome = both(c.first, c.second);
        ASSERT_EQ(outcome.ok(), !c.error.has_value()) << c.first << " " << c.second;
        if (c.error) {
            EXPECT_EQ(outcome.error(), *c.error);
        }
    }
}

// The macro is one statement: it may stand alone under an if without braces.
Result<int> guarded(bool check, bool good) {
    // The string value is dropped here and just the error matters. If the macro expanded to
    // several statements, the else would have no if to belong to.
    if (check) KIRRIN_TRY(text_or_error(good));
    else return 2;
    return 1;
}

TEST(Result, TryIsASingleStatement) {
    EXPECT_EQ(*guarded(true, true), 1);
    EXPECT_EQ(guarded(true, false).error(), "error");
    EXPECT_EQ(*guarded(false, false), 2);
}

}  // namespace
