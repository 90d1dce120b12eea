/*
 * Tests TVariable, a 16-bit variable built from a TVarDescriptor. A plain variable stores a value
 * through SetValue, or through SetValueInRange only when the value is within its bounds. An array
 * variable linked to an index variable reads and writes the element that the index's value picks.
 * Out-of-range access raises EVariableError with a fixed text, while a one-element variable
 * answers any index with its single value.
 */
#include "link/ComDriverTypes.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Builds a single-element descriptor; only the bounds change between cases.
TVarDescriptor Plain(std::uint16_t min, std::uint16_t max)
{
    return {"DEV", 1, -1, min, max, 0, "DEV", "DEV="};
}

TEST(VariableRange, StoresOnlyInRangeUnlessForced)
{
    struct Case {
        const char* what;
        std::uint16_t min, max, value;
        bool forced;
        std::uint16_t expected;
    };
    // Out-of-range values leave the new variable at 0. The bounds are inclusive, as the 255 case
    // shows.
    const Case cases[] = {
        {"above the maximum", 0, 255, 256, false, 0},
        {"forced above the maximum", 0, 255, 256, true, 256},
        {"on the maximum", 0, 255, 255, false, 255},
        {"below the minimum", 10, 20, 9, false, 0},
        // unsigned compare: 0x8500 is not a negative number below 0
        {"top half of the range", 0, 0x9000, 0x8500, false, 0x8500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVariable variable(Plain(c.min, c.max));
        EXPECT_EQ(variable.GetValue(), 0) << "a new variable reads 0";
        if (c.forced)
            variable.SetValue(c.value);
        else
            variable.SetValueInRange(c.value);
        EXPECT_EQ(variable.GetValue(), c.expected);
    }
}

class IndexedVariable : public ::testing::Test {
protected:
    // Elements 0 to 3 hold 100 to 103, so a read shows which element was chosen.
    IndexedVariable()
    {
        for (std::uint16_t i = 0; i < 4; ++i)
            array.SetElement(i, static_cast<std::uint16_t>(100 + i));
    }
    TVariable index{Plain(0, 0xFFFF)};
    // The second field, 4, is the element count, as the bounds errors below show.
    TVariable array{{"ARR", 4, 1, 0, 0xFFFF, 0, "ARR", "ARR="}};
};

TEST_F(IndexedVariable, IndexVariableChoosesTheElement)
{
    array.LinkIndex(index);
    index.SetValue(2);
    EXPECT_EQ(array.GetValue(), 102);
    index.SetValue(3);
    EXPECT_EQ(array.GetValue(), 103);
    // The index still reads 3, so SetValue writes element 3.
    array.SetValue(7);
    EXPECT_EQ(array.GetElement(3), 7);
}

// Which text each access raises, or the value it reads.
TEST_F(IndexedVariable, Errors)
{
    TVariable single(Plain(0, 0xFFFF));
    single.SetValue(42);
    const char* const notInitialized = "Variable not initialized !";
    const char* const outOfBounds = "Variable index out of bounds.";
    struct Case {
        const char* what;
        bool linked;
        std::uint16_t indexValue;
        std::function<std::uint16_t()> access;
        std::optional<std::uint16_t> value;
        const char* error;
    };
    // Each case either reads a value or throws EVariableError with the expected text. A case whose
    // error is nullptr must not throw.
    const Case cases[] = {
        {"never linked", false, 0, [&] { return array.GetValue(); }, {}, notInitialized},
        {"never linked, set",
         false,
         0,
         [&] {
             array.SetValue(1);
             return 0;
         },
         {},
         notInitialized},
        {"element 5 of 4", true, 0, [&] { return array.GetElement(5); }, {}, outOfBounds},
        {"element 4 of 4", true, 0, [&] { return array.GetElement(4); }, {}, outOfBounds},
        {"element -1 of 4", true, 0, [&] { return array.GetElement(-1); }, {}, outOfBounds},
        {"set element -1 of 4",
         true,
         0,
         [&] {
             array.SetElement(-1, 1);
             return 0;
         },
         {},
         outOfBounds},
        {"index value past the array", true, 4, [&] { return array.GetValue(); }, {}, outOfBounds},
        {"set through an index past the array",
         true,
         0xFFFF,
         [&] {
             array.SetValueInRange(1);
             return 0;
         },
         {},
         outOfBounds},
        {"element 5 of 1", true, 0, [&] { return single.GetElement(5); }, 42, nullptr},
        {"element -1 of 1", true, 0, [&] { return single.GetElement(-1); }, 42, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.linked)
            array.LinkIndex(index);
        else
            array = TVariable({"ARR", 4, 1, 0, 0xFFFF, 0, "ARR", "ARR="});
        index.SetValue(c.indexValue);
        try {
            const std::uint16_t value = c.access();
            EXPECT_EQ(c.error, nullptr) << "no error";
            EXPECT_EQ(value, c.value);
        } catch (const EVariableError& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

TEST(Variable, ZeroElementsHoldsOne)
{
    // An element count of 0 still gives one element, and every index reads it.
    TVariable variable({"V", 0, -1, 0, 0xFFFF, 0, "", ""});
    variable.SetValue(5);
    EXPECT_EQ(variable.GetValue(), 5);
    EXPECT_EQ(variable.GetElement(3), 5);
}

}  // namespace
