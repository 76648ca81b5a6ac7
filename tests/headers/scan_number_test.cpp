// Number scanning for the header readers: "%d" and "%lf" without their
// undefined behaviour on values out of range.
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <string>

#include "headers/scan_number.h"

namespace {

using zanitdi::ScanInt;
using zanitdi::ScanReal;

TEST(ScanInt, ReadsLikePercentDAndClampsToInt) {
    struct Case {
        const char* text;
        int value;
        size_t used;
    };
    const Case cases[] = {
        {"700 0 1", 700, 3},          {"  \t-5x", -5, 5},          {"+42", 42, 3},
        {"007", 7, 3},                {"2147483647", INT_MAX, 10}, {"2147483648", INT_MAX, 10},
        {"-2147483648", INT_MIN, 11}, {"-2147483649", INT_MIN, 11},
        {"123456789012345678901234567890", INT_MAX, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int value = 1;
        const char* end = nullptr;
        ASSERT_TRUE(ScanInt(c.text, &value, &end));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
    }
    for (const char* text : {"", " ", "-", "+ 1", "x1", ".5"}) {
        int value = 13;
        EXPECT_FALSE(ScanInt(text, &value)) << text;
        EXPECT_EQ(value, 13) << text;
    }
}

TEST(ScanReal, ReadsLikePercentLfWithFortranExponentsAndRangeLimits) {
    struct Case {
        const char* text;
        double value;
        size_t used;
    };
    const Case cases[] = {
        {"25.4,", 25.4, 4},         {" -1.5E3;", -1500, 7},   {"1.0D-3,", 0.001, 6},
        {"2d2", 200, 3},            {".5", 0.5, 2},          {"7", 7, 1},
        {"1e-400", 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double value = 1;
        const char* end = nullptr;
        ASSERT_TRUE(ScanReal(c.text, &value, &end));
        EXPECT_DOUBLE_EQ(value, c.value);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
    }
    double value = 0;
    ASSERT_TRUE(ScanReal("1e999", &value));
    EXPECT_TRUE(std::isinf(value) && value > 0);
    ASSERT_TRUE(ScanReal("-1D999", &value));
    EXPECT_TRUE(std::isinf(value) && value < 0);
    for (const char* text : {"", "  ", "-", "E5", ",1.0"}) {
        value = 13;
        EXPECT_FALSE(ScanReal(text, &value)) << text;
        EXPECT_EQ(value, 13) << text;
    }
}

// A host may run under a locale whose decimal mark is a comma; the files
// still write a point.
TEST(ScanReal, ReadsAPointUnderACommaLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    const char* found = nullptr;
    for (const char* name : names) {
        if (std::setlocale(LC_NUMERIC, name)) {
            found = name;
            break;
        }
    }
    if (!found) GTEST_SKIP() << "no locale with a decimal comma installed";
    double value = 0;
    const char* text = "25.4,3";
    const char* end = nullptr;
    bool ok = ScanReal(text, &value, &end);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(ok);
    EXPECT_DOUBLE_EQ(value, 25.4);
    EXPECT_EQ(end, text + 4);
}

}  // namespace
