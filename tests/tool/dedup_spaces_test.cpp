// Only geometry of model space is compared: a curve of a surface's
// parameter space, of a subfigure definition or of a drawing is set aside,
// whatever its numbers, and neither takes a model curve with it nor goes
// itself.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "iges_test_models.h"
#include "temp_file.h"
#include "tool_runner.h"

namespace zanitdi_test {
namespace {

struct SpaceCase {
    const char* name;
    SpaceKind kind;
    const char* space;  // the set_aside key
};

void PrintTo(const SpaceCase& c, std::ostream* os) { *os << c.name; }

class SpacesTest : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(SpacesTest, OnlyTheModelLinesDuplicateGoes) {
    const SpaceCase& c = GetParam();
    for (bool other_first : {true, false}) {
        for (bool subordinate : {false, true}) {
            SCOPED_TRACE(std::string(other_first ? "other first" : "model first") +
                         (subordinate ? ", subordinate" : ""));
            const SpaceModel built = BuildSpaceModel(c.kind, other_first, subordinate);
            TempDir dir;
            const std::string input = dir.Write("model.igs", built.bytes);
            const std::string output = (dir.path() / "out.igs").string();
            ToolRun run = RunTool({"dedup", input, "--json", "--output", output}, dir.path());
            ASSERT_EQ(run.status, 0) << run.err;
            const nlohmann::json r = nlohmann::json::parse(run.out);
            std::vector<int> removed;
            for (const auto& e : r["removed_entities"]) removed.push_back(e["de"].get<int>());
            EXPECT_EQ(removed, std::vector<int>{built.duplicate});
            EXPECT_TRUE(r["subordinates_made_null"].empty());
            EXPECT_EQ(r["set_aside"][c.space], 1);
            EXPECT_EQ(r["set_aside"]["total"], 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Spaces, SpacesTest,
                         ::testing::Values(SpaceCase{"CurveOnSurface", kCurveOnSurface, "parameter_space"},
                                           SpaceCase{"Boundary", kBoundary, "parameter_space"},
                                           SpaceCase{"Loop", kLoop, "parameter_space"},
                                           SpaceCase{"SubfigureMember", kSubfigure, "definition_space"},
                                           SpaceCase{"DrawingAnnotation", kDrawing, "drawing_space"},
                                           SpaceCase{"UseFlagParametric", kUseParametric, "parameter_space"},
                                           SpaceCase{"UseFlagDefinition", kUseDefinition, "definition_space"},
                                           SpaceCase{"UseFlagAnnotation", kUseAnnotation, "drawing_space"}),
                         [](const ::testing::TestParamInfo<SpaceCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// What another space's entity is made of is in that space too: the
// constituents of a composite that a subfigure holds, and the model lines
// they copy stay. The text summary counts what was set aside by space.
TEST(Spaces, WhatAnEntityOfAnotherSpaceIsMadeOfIsSetAsideWithIt) {
    IgesBuilder b;
    b.Add(116, R({1000, 1000, 1000}));
    const int model = b.Add(110, R({0, 0, 0, 1, 0, 0}));
    const int a = b.Add(110, R({0, 0, 0, 1, 0, 0}));
    const int c = b.Add(110, R({1, 0, 0, 1, 1, 0}));
    const int composite = b.Add(102, {"2", std::to_string(a), std::to_string(c)});
    const int definition = b.Add(308, {"0", "4HPART", "1", std::to_string(composite)});
    b.Add(408, {std::to_string(definition), "50.", "50.", "0.", "1."});
    TempDir dir;
    const std::string input = dir.Write("nested.igs", b.Build());
    ToolRun run = RunTool({"dedup", input}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("2 loaded: 1 point, 1 curve, 0 surfaces; 3 set aside (definition space: 3)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("removed: 0 duplicates"), std::string::npos) << run.out;
    (void)model;
}

}  // namespace
}  // namespace zanitdi_test
