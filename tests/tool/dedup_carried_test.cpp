// What only one of two look-alikes carries keeps them apart or keeps it:
// the view and label display fields of its Directory Entry must agree
// for two entities to be duplicates, and an entity with back pointers of
// its own (a name property, a group it belongs to) is never removed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "iges_test_models.h"
#include "temp_file.h"
#include "tool_runner.h"

namespace zanitdi_test {
namespace {

// (removed DE, survivor DE) of a dedup run on the model.
std::vector<std::pair<int, int>> Removed(const IgesBuilder& b) {
    TempDir dir;
    const std::string input = dir.Write("model.igs", b.Build());
    ToolRun run = RunTool({"dedup", input, "--json", "--output", (dir.path() / "out.igs").string()}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::pair<int, int>> removed;
    if (run.status != 0) return removed;
    const nlohmann::json r = nlohmann::json::parse(run.out);
    for (const auto& e : r["removed_entities"])
        removed.push_back({e["de"].get<int>(), e["duplicate_of"].is_null() ? 0 : e["duplicate_of"].get<int>()});
    return removed;
}

struct FieldCase {
    const char* name;
    int view_a, label_a, view_b, label_b;
    bool duplicates;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class DirectoryFieldsTest : public ::testing::TestWithParam<FieldCase> {};

// Points and lines alike, each pair after a view and a label display
// entity that the fields may name.
TEST_P(DirectoryFieldsTest, DuplicatesAgreeInViewAndLabelDisplay) {
    const FieldCase& c = GetParam();
    for (int type : {116, 110}) {
        SCOPED_TRACE(type);
        IgesBuilder b;
        b.Add(410, R({1, 1, 0, 0, 0, 0, 0, 0, 0}));  // DE 1: a view
        b.Add(402, {"0"}, [] {                       // DE 3: a label display
            IgesBuilder::Fields f;
            f.form = 5;
            return f;
        }());
        const std::vector<std::string> params = type == 116 ? R({1, 2, 3}) : R({0, 0, 0, 1, 0, 0});
        IgesBuilder::Fields a, bf;
        a.view = c.view_a;
        a.label_display = c.label_a;
        bf.view = c.view_b;
        bf.label_display = c.label_b;
        const int first = b.Add(type, params, a);
        const int second = b.Add(type, params, bf);
        const auto removed = Removed(b);
        if (c.duplicates)
            EXPECT_EQ(removed, (std::vector<std::pair<int, int>>{{second, first}}));
        else
            EXPECT_TRUE(removed.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, DirectoryFieldsTest,
                         ::testing::Values(FieldCase{"BothPlain", 0, 0, 0, 0, true},
                                           FieldCase{"SameViewAndLabel", 1, 3, 1, 3, true},
                                           FieldCase{"ViewDiffers", 1, 0, 0, 0, false},
                                           FieldCase{"LabelDisplayDiffers", 0, 3, 0, 0, false},
                                           FieldCase{"ViewAgainstLabel", 1, 0, 0, 3, false}),
                         [](const ::testing::TestParamInfo<FieldCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// A line named by a name property stays, whichever of the two comes first;
// the plain copy goes as its duplicate. Two named copies both stay.
TEST(CarriedData, AnEntityWithItsOwnPropertiesStaysAndMaySurvive) {
    for (bool named_first : {true, false}) {
        SCOPED_TRACE(named_first);
        IgesBuilder b;
        const int name = b.Add(406, {"1", "4HEDGE"}, [] {
            IgesBuilder::Fields f;
            f.form = 15;
            return f;
        }());
        std::vector<std::string> named = R({0, 0, 0, 1, 0, 0});
        named.insert(named.end(), {"0", "1", std::to_string(name)});
        const std::vector<std::string> plain = R({0, 0, 0, 1, 0, 0});
        const int first = b.Add(110, named_first ? named : plain);
        const int second = b.Add(110, named_first ? plain : named);
        const int kept = named_first ? first : second, gone = named_first ? second : first;
        EXPECT_EQ(Removed(b), (std::vector<std::pair<int, int>>{{gone, kept}}));
    }
    IgesBuilder b;
    const int name = b.Add(406, {"1", "4HEDGE"});
    std::vector<std::string> named = R({1, 2, 3});
    named.insert(named.end(), {"0", "1", std::to_string(name)});
    b.Add(116, named);
    b.Add(116, named);
    EXPECT_TRUE(Removed(b).empty());
}

}  // namespace
}  // namespace zanitdi_test
