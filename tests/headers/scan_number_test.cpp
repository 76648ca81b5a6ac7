// Number scanning of the header readers: "%d" and "%lf" without their
// faults on values out of range, D exponents, any numeric locale.
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "syntax/scan_number.h"

namespace {

using zanitdi::ScanInt;
using zanitdi::ScanReal;

TEST(ScanInt, ReadsLikePercentD) {
    struct Case {
        const char* text;
        bool ok;
        int value;
        size_t used;
    };
    const std::vector<Case> cases = {
        {"42,", true, 42, 2},
        {"  -7x", true, -7, 4},
        {"+5", true, 5, 2},
        {"\t\n 3", true, 3, 4},
        {"2147483647", true, INT_MAX, 10},
        {"2147483648", true, INT_MAX, 10},
        {"99999999999999999999999", true, INT_MAX, 23},
        {"-2147483648", true, INT_MIN, 11},
        {"-2147483649", true, INT_MIN, 11},
        {"", false, 0, 0},
        {"-", false, 0, 0},
        {"x1", false, 0, 0},
        {"- 1", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int value = 123;
        const char* end = nullptr;
        EXPECT_EQ(ScanInt(c.text, &value, &end), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 123);
        if (c.ok) {
            EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
        }
    }
}

struct RealCase {
    const char* text;
    bool ok;
    double value;
    size_t used;
};

const std::vector<RealCase>& RealCases() {
    static const std::vector<RealCase> cases = {
        {"1.5,", true, 1.5, 3},
        {"5.D-1", true, 0.5, 5},
        {"1.0D0", true, 1.0, 5},
        {"3.2767D1", true, 32.767, 8},
        {"2.5d+1;", true, 25.0, 6},
        {".01D0", true, 0.01, 5},
        {"1E-07", true, 1e-7, 5},
        {"  -.5", true, -0.5, 5},
        {"+2.", true, 2.0, 3},
        {"7", true, 7.0, 1},
        {"1.5D", true, 1.5, 3},
        {"1.0D999", true, HUGE_VAL, 7},
        {"-1E400", true, -HUGE_VAL, 6},
        {"1D-999", true, 0.0, 6},
        {"", false, 0, 0},
        {".", false, 0, 0},
        {"D5", false, 0, 0},
        {"x", false, 0, 0},
        {",1.0", false, 0, 0},
    };
    return cases;
}

void ExpectRealCases() {
    for (const RealCase& c : RealCases()) {
        SCOPED_TRACE(c.text);
        double value = 123.0;
        const char* end = nullptr;
        EXPECT_EQ(ScanReal(c.text, &value, &end), c.ok);
        if (!c.ok) {
            EXPECT_EQ(value, 123.0);
            continue;
        }
        EXPECT_DOUBLE_EQ(value, c.value);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
    }
}

TEST(ScanReal, ReadsLikePercentLfWithDExponents) { ExpectRealCases(); }

// Exchange files write a decimal point whatever the host's numeric locale.
TEST(ScanReal, IgnoresTheNumericLocale) {
    std::string old = std::setlocale(LC_NUMERIC, nullptr);
    bool found = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            found = true;
            break;
        }
    }
    if (!found) GTEST_SKIP() << "no locale with a decimal comma installed";
    ExpectRealCases();
    std::setlocale(LC_NUMERIC, old.c_str());
}

}  // namespace
