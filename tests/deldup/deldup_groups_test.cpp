// The curve and surface passes on scripted groupings: who stays, who
// goes, and what ends a pass.
#include <climits>

#include "deldup_test_support.h"

namespace deldup_test {
namespace {

using Ids = std::vector<int>;

const double kOrigin[3] = {0, 0, 0};
const double kUnitX[3] = {1, 0, 0};

class GroupPassTest : public DeldupTest {
protected:
    // n curves (kind 0) or surfaces (kind 1) with the given properties.
    Ids Add(int kind, const std::vector<Props>& props) {
        Ids ids;
        for (const Props& p : props)
            ids.push_back(kind == 0 ? AddLine(kOrigin, kUnitX, 3, p) : AddGrid(kOrigin, 2, 2, 1, 1, p));
        return ids;
    }
    void Script(int kind, const Ids& entries, int error = 0) {
        zcore_script_grouping(kind, entries.data(), static_cast<int>(entries.size()),
                              static_cast<int>(entries.size()), error);
    }
};

Props With(int a4, int a15, int a17, short visual0 = 0) {
    Props p;
    p.a4 = a4;
    p.a15 = a15;
    p.a17 = a17;
    p.visual[0] = visual0;
    return p;
}

struct ChoiceCase {
    const char* name;
    int kind;
    Props head, member;
    int head_type, head_subtype, member_type, member_subtype;
    int expected;  // 0 none, 1 head, 2 member
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ChoiceTest : public GroupPassTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceTest, ChoosesAsTheRulesSay) {
    const ChoiceCase& c = GetParam();
    Ids ids = Add(c.kind, {c.head, c.member});
    zmdb_set_type(ids[0], c.head_type, c.head_subtype);
    zmdb_set_type(ids[1], c.member_type, c.member_subtype);
    Script(c.kind, {-ids[0], ids[1]});
    Ids expected;
    if (c.expected == 1) expected = {ids[0]};
    if (c.expected == 2) expected = {ids[1]};
    EXPECT_EQ(RunDeldup(), expected);
}

const Props kFree = With(0, 0, 0);

INSTANTIATE_TEST_SUITE_P(
    Cases, ChoiceTest,
    ::testing::Values(
        ChoiceCase{"MemberGoes", 0, kFree, kFree, 0, 0, 0, 0, 2},
        ChoiceCase{"VisualDiffers", 0, kFree, With(0, 0, 0, 5), 0, 0, 0, 0, 0},
        ChoiceCase{"CurveAttribute4Differs", 0, kFree, With(1, 0, 0), 0, 0, 0, 0, 0},
        ChoiceCase{"SurfaceAttribute4Differs", 1, kFree, With(1, 0, 0), 0, 0, 0, 0, 0},
        ChoiceCase{"MemberFixedHeadGoes", 0, kFree, With(0, 1, 0), 0, 0, 0, 0, 1},
        ChoiceCase{"BothFixed", 0, With(0, 1, 0), With(0, 2, 0), 0, 0, 0, 0, 0},
        ChoiceCase{"CurveAttr17Subtype15Goes", 0, kFree, With(0, 0, 1), 0, 0, 126, 15, 2},
        ChoiceCase{"CurveAttr17OtherSubtypeStays", 0, With(0, 0, 1), With(0, 0, 1), 0, 0, 126, 14, 0},
        ChoiceCase{"SurfaceAttr17Type4Goes", 1, kFree, With(0, 0, 1), 0, 0, 4, 0, 2},
        ChoiceCase{"SurfaceAttr17Type3Sub3Goes", 1, kFree, With(0, 0, 1), 0, 0, 3, 3, 2},
        ChoiceCase{"SurfaceAttr17Type3OtherSubStays", 1, With(0, 0, 1), With(0, 0, 1), 3, 1, 3, 2, 0},
        ChoiceCase{"SurfaceFixedMemberHeadType4Goes", 1, With(0, 0, 1), With(0, 3, 0), 4, 0, 0, 0, 1},
        ChoiceCase{"CurveSubtype15DoesNotMakeSurfacesDroppable", 1, With(0, 0, 1), With(0, 0, 1), 0, 15, 0, 15,
                   0}),
    [](const ::testing::TestParamInfo<ChoiceCase>& param_info) { return std::string(param_info.param.name); });

// The head is a member's only known partner: when it goes for a protected
// member, the droppable members stay, whatever their order.
TEST_F(GroupPassTest, AHeadThatGoesForAProtectedMemberLeavesTheOtherMembers) {
    Ids ids = Add(0, {kFree, With(0, 1, 0), kFree});
    Script(0, {-ids[0], ids[1], ids[2]});
    EXPECT_EQ(RunDeldup(), Ids({ids[0]}));
    zmdb_set_live(ids[0], 1);
    Script(0, {-ids[0], ids[2], ids[1]});
    EXPECT_EQ(RunDeldup(), Ids({ids[0]}));
    // A protected head keeps every droppable member's partner.
    zmdb_set_live(ids[0], 1);
    Ids more = Add(0, {With(0, 1, 0), kFree, With(0, 2, 0), kFree});
    Script(0, {-ids[0], ids[1], ids[2], -more[0], more[1], more[2], more[3]});
    EXPECT_EQ(RunDeldup(), Ids({ids[0], more[1], more[3]}));
}

TEST_F(GroupPassTest, FewerThanTwoEntriesOrAHeadAloneChooseNothing) {
    Ids ids = Add(0, {kFree, kFree, kFree});
    zcore_script_grouping(0, Ids({-ids[0], ids[1]}).data(), 2, 1, 0);  // count 1
    EXPECT_TRUE(RunDeldup().empty());
    Script(0, {-ids[0], -ids[1], ids[2]});  // ids[0] heads a group of one
    EXPECT_EQ(RunDeldup(), Ids({ids[2]}));
    EXPECT_EQ(TracedIds("eopen"), Ids({ids[0], ids[1], ids[2]}));
}

TEST_F(GroupPassTest, AHeadThatCannotBeOpenedEndsThePassThere) {
    Ids ids = Add(1, {kFree, kFree, kFree, kFree, kFree, kFree});
    zcore_fail_eopen(ids[2], -1);
    Script(1, {-ids[0], ids[1], -ids[2], ids[3], -ids[4], ids[5]});
    EXPECT_EQ(RunDeldup(), Ids({ids[1]}));
    EXPECT_EQ(TracedIds("evism"), Ids({ids[0], ids[1]}));
}

TEST_F(GroupPassTest, AMemberThatCannotBeOpenedIsPassedOver) {
    Ids ids = Add(0, {kFree, kFree, kFree});
    zcore_fail_eopen(ids[1], -1);
    Script(0, {-ids[0], ids[1], ids[2]});
    EXPECT_EQ(RunDeldup(), Ids({ids[2]}));
    // Its attributes were never read.
    EXPECT_EQ(TracedIds("db_att_get_n"), Ids({ids[0], ids[2]}));
}

TEST_F(GroupPassTest, OnlySurfacesHeedTheGroupingsError) {
    Ids curves = Add(0, {kFree, kFree});
    Ids surfaces = Add(1, {kFree, kFree});
    Script(0, {-curves[0], curves[1]}, -1);
    Script(1, {-surfaces[0], surfaces[1]}, -1);
    EXPECT_EQ(RunDeldup(), Ids({curves[1]}));
}

// The member's visual values come first; it is opened only when they match.
TEST_F(GroupPassTest, AMemberIsOpenedOnlyWhenItsVisualValuesMatch) {
    Ids ids = Add(0, {kFree, With(0, 0, 0, 1)});
    Script(0, {-ids[0], ids[1]});
    EXPECT_TRUE(RunDeldup().empty());
    EXPECT_EQ(TracedIds("eopen"), Ids({ids[0]}));
    EXPECT_EQ(TracedIds("evism"), Ids({ids[0], ids[1]}));
}

// A faulty grouping may name entities of another class, a member equal to
// its head, or INT_MIN: none of them is deleted for it, and the result is
// released all the same.
TEST_F(GroupPassTest, AFaultyGroupingCannotDeleteWhatItShouldNot) {
    int point = AddPoint(0, 0, 0);
    Ids ids = Add(0, {kFree, kFree});
    Script(0, {-ids[0], ids[0], point, -point, ids[1], INT_MIN, ids[1]});
    EXPECT_TRUE(RunDeldup().empty());
    EXPECT_TRUE(zmdb_is_live(point));
}

TEST_F(GroupPassTest, ANullResultWithACountIsIgnored) {
    Ids ids = Add(1, {kFree, kFree});
    zcore_script_grouping(1, nullptr, 0, 5, 0);
    EXPECT_TRUE(RunDeldup().empty());
}

// With the core's own grouping.
TEST_F(GroupPassTest, TheCoresGroupingFindsReversedCurvesAndFlippedSurfaces) {
    zmdb_set_tolerance(0.001);
    int a = AddLine(kOrigin, kUnitX, 4);
    int b = AddLine(kUnitX, kOrigin, 4);
    int other = AddLine(kOrigin, kUnitX, 5);  // the same line, its points evenly spaced too
    double flipped_origin[3] = {2, 0, 0};
    int s = AddGrid(kOrigin, 3, 2);
    int t = AddGrid(flipped_origin, 3, 2, -1.0, 1.0);  // u reversed
    (void)a;
    (void)s;
    EXPECT_EQ(RunDeldup(), Ids({b, other, t}));
}

}  // namespace
}  // namespace deldup_test
