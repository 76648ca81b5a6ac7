// The driver: which entities reach which class list, the order of its
// calls, and that every path releases the four lists.
#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

#include "deldup/deldup.h"
#include "deldup_test_support.h"

namespace deldup_test {
namespace {

using Ids = std::vector<int>;

class DriverTest : public DeldupTest {};

const double kOrigin[3] = {0, 0, 0};
const double kUnitX[3] = {1, 0, 0};

// The lists are cleared in creation order, then destroyed in that order.
void ExpectListsReleased() {
    Ids cleared, destroyed;
    for (const TraceEntry& e : Trace()) {
        if (e.op == "dbll_clear") cleared.push_back(e.list);
        if (e.op == "dbll_destroy") destroyed.push_back(e.list);
    }
    EXPECT_EQ(cleared, Ids({1, 2, 3, 4}));
    EXPECT_EQ(destroyed, Ids({1, 2, 3, 4}));
    EXPECT_LT(LastIndex("dbll_clear"), FirstIndex("dbll_destroy"));
}

TEST_F(DriverTest, AnEmptyModelRunsNoPassAndStillReleasesTheLists) {
    EXPECT_TRUE(RunDeldup().empty());
    EXPECT_EQ(TracedIds("entsta"), Ids());
    EXPECT_EQ(FirstIndex("eopen"), -1);
    // srfddg is asked with the selector 1, before lastid.
    EXPECT_EQ(TracedIds("srfddg"), Ids({1}));
    EXPECT_LT(FirstIndex("srfddg"), FirstIndex("lastid"));
    ExpectListsReleased();
}

TEST_F(DriverTest, NoListWithTwoMembersMeansNoPass) {
    AddPoint(0, 0, 0);
    AddLine(kOrigin, kUnitX);
    AddGrid(kOrigin, 2, 2);
    EXPECT_TRUE(RunDeldup().empty());
    EXPECT_EQ(FirstIndex("eopen"), -1);
    EXPECT_EQ(zcore_grouping_calls(0) + zcore_grouping_calls(1), 0);
    ExpectListsReleased();
}

TEST_F(DriverTest, OnlyListsWithTwoMembersArePassed) {
    zmdb_set_tolerance(0.01);
    AddPoint(0, 0, 0);
    int later = AddPoint(0, 0, 0);
    AddLine(kOrigin, kUnitX);
    EXPECT_EQ(RunDeldup(), Ids({later}));
    EXPECT_EQ(zcore_grouping_calls(0), 0);
    EXPECT_EQ(zcore_grouping_calls(1), 0);
}

TEST_F(DriverTest, ClassesOneAndTwoShareTheCurveListAndThreeAndFourTheSurfaceList) {
    zmdb_set_tolerance(0.01);
    int c1 = AddLine(kOrigin, kUnitX);
    int c2 = AddLine(kOrigin, kUnitX);
    zmdb_set_class(c1, 1);
    int s1 = AddGrid(kOrigin, 2, 2);
    int s2 = AddGrid(kOrigin, 2, 2);
    zmdb_set_class(s2, 3);
    AddPoint(0, 0, 0);  // never compared with the curve through it
    EXPECT_EQ(RunDeldup(), Ids({c2, s2}));
    int ids[4];
    ASSERT_EQ(zcore_grouping_input(0, ids, 4, nullptr), 2);
    EXPECT_EQ(Ids(ids, ids + 2), Ids({c1, c2}));
    ASSERT_EQ(zcore_grouping_input(1, ids, 4, nullptr), 2);
    EXPECT_EQ(Ids(ids, ids + 2), Ids({s1, s2}));
}

// Dead entities, failing class queries, classes outside 0 to 4 and a
// non-zero eattc result keep an entity out of every list.
TEST_F(DriverTest, IneligibleEntitiesAreNeverComparedNorDeleted) {
    zmdb_set_tolerance(0.01);
    int keep = AddPoint(0, 0, 0);
    int dead = AddPoint(0, 0, 0);
    zmdb_set_live(dead, 0);
    int failing = AddPoint(0, 0, 0);
    zcore_fail_egclty(failing, -2);
    int class5 = AddPoint(0, 0, 0);
    zmdb_set_class(class5, 5);
    int negative = AddPoint(0, 0, 0);
    zmdb_set_class(negative, -1);
    int not_selectable = AddPoint(0, 0, 0);
    zmdb_set_eattc_result(not_selectable, 4);
    int second = AddPoint(0, 0, 0);
    EXPECT_EQ(RunDeldup(), Ids({second}));
    EXPECT_EQ(TracedIds("eopen"), Ids({keep, second}));
    // Live entities get both queries, egclty first, whatever the result.
    Ids expected_queried = {keep, failing, class5, negative, not_selectable, second};
    EXPECT_EQ(TracedIds("egclty"), expected_queried);
    EXPECT_EQ(TracedIds("eattc"), expected_queried);
    std::vector<TraceEntry> trace = Trace();
    for (size_t k = 0; k < trace.size(); ++k) {
        if (trace[k].op != "egclty") continue;
        ASSERT_LT(k + 1, trace.size());
        EXPECT_EQ(trace[k + 1].op, "eattc");
        EXPECT_EQ(trace[k + 1].id, trace[k].id);
    }
    EXPECT_EQ(TracedIds("entsta"), Ids({1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(DriverTest, NothingIsDeletedBeforeEveryPassHasRun) {
    zmdb_set_tolerance(0.01);
    AddPoint(0, 0, 0);
    int p = AddPoint(0, 0, 0);
    AddLine(kOrigin, kUnitX);
    int c = AddLine(kOrigin, kUnitX);
    AddGrid(kOrigin, 3, 2);
    int s = AddGrid(kOrigin, 3, 2);
    EXPECT_EQ(RunDeldup(), Ids({p, c, s}));
    int first_delete = FirstIndex("edelet");
    EXPECT_GT(first_delete, LastIndex("CompSurface"));
    EXPECT_GT(first_delete, LastIndex("evism"));
    EXPECT_GT(first_delete, LastIndex("eopen"));
    EXPECT_GT(FirstIndex("CompCurve"), LastIndex("distd"));
    EXPECT_FALSE(zmdb_is_live(p) || zmdb_is_live(c) || zmdb_is_live(s));
    ExpectListsReleased();
}

TEST_F(DriverTest, AnEntityChosenByManyPairsIsDeletedOnce) {
    zmdb_set_tolerance(0.01);
    Props fixed;
    fixed.a15 = 1;
    int free_point = AddPoint(0, 0, 0);
    AddPoint(0, 0, 0, fixed);
    AddPoint(0, 0, 0, fixed);
    AddPoint(0, 0, 0, fixed);
    EXPECT_EQ(RunDeldup(), Ids({free_point}));
}

TEST_F(DriverTest, GapsInTheIdsAreSkipped) {
    zmdb_set_tolerance(0.01);
    for (int k = 0; k < 6; ++k) AddPoint(0, 0, 0);
    zmdb_set_live(2, 0);
    zmdb_set_live(3, 0);
    zmdb_set_live(5, 0);
    EXPECT_EQ(RunDeldup(), Ids({4, 6}));
    EXPECT_TRUE(zmdb_is_live(1));
}

// A list whose creation fails counts as empty; nothing crashes or leaks.
TEST_F(DriverTest, AListWhoseCreationFailsCountsAsEmpty) {
    for (int failing = 1; failing <= 4; ++failing) {
        SCOPED_TRACE(failing);
        zmdb_clear();
        zcore_model_testing_reset();
        zmdb_set_tolerance(0.01);
        AddPoint(0, 0, 0);
        int p = AddPoint(0, 0, 0);
        AddLine(kOrigin, kUnitX);
        int c = AddLine(kOrigin, kUnitX);
        zcore_fail_list_create(failing);
        Ids deleted = RunDeldup();
        EXPECT_EQ(zcore_lists_in_use(), 0);
        // Lists 1 to 3 are the class lists, 4 the deletion list.
        const Ids expected[] = {{c}, {p}, {p, c}, {}};
        EXPECT_EQ(deleted, expected[failing - 1]);
    }
}

// The walk reads a list laid out by hand: it stops at a node without data
// and leaves the header's current node at the last node it visited.
TEST(ListWalk, FollowsTheLayoutAndStopsAtMissingData) {
    int ids[2] = {11, 12};
    dbll_node third{nullptr, nullptr, nullptr};
    dbll_node second{nullptr, &third, &ids[1]};
    dbll_node first{nullptr, &second, &ids[0]};
    dbll_header header{&first, nullptr, nullptr, nullptr, 3};
    dbll_header* header_pointer = &header;
    dbll_handle list = &header_pointer;
    Ids seen;
    auto collect = [&](const int* id) {
        seen.push_back(*id);
        return true;
    };
    deldup_walk(list, collect);
    EXPECT_EQ(seen, Ids({11, 12}));
    EXPECT_EQ(header.current, &third);

    second.next = nullptr;  // the last node
    seen.clear();
    deldup_walk(list, collect);
    EXPECT_EQ(seen, Ids({11, 12}));
    EXPECT_EQ(header.current, &second);

    seen.clear();
    header.first = nullptr;
    deldup_walk(list, collect);
    header_pointer = nullptr;
    deldup_walk(list, collect);
    dbll_handle null_list = nullptr;
    deldup_walk(null_list, collect);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(deldup_member_count(list), 0);
    EXPECT_EQ(deldup_member_count(null_list), 0);
}

TEST_F(DriverTest, StDelDupEntitiesDoesTheSame) {
    zmdb_set_tolerance(0.01);
    AddPoint(0, 0, 0);
    int p = AddPoint(0, 0, 0);
    CItDiUtils utils;
    utils.StDelDupEntities();
    EXPECT_FALSE(zmdb_is_live(p));
    EXPECT_TRUE(zmdb_is_live(1));
}

// Calls must not overlap; one that does returns before its first core
// call and leaves the running call's lists and the model alone.
TEST_F(DriverTest, AnOverlappingCallReturnsWithoutTouchingTheModel) {
    zmdb_set_tolerance(0.01);
    AddPoint(0, 0, 0);
    const int later = AddPoint(0, 0, 0);
    ASSERT_TRUE(deldup_enter());  // as a call that is running holds it
    EXPECT_FALSE(deldup_enter());
    zcore_trace_start();
    di_deldup();
    CItDiUtils().StDelDupEntities();
    zcore_trace_stop();
    EXPECT_EQ(zcore_trace_length(), 0);
    EXPECT_TRUE(zmdb_is_live(later));
    deldup_leave();
    EXPECT_EQ(RunDeldup(), Ids({later}));
}

// Many threads calling at once: one call at a time runs, the others
// return at once, and the model ends as after one call.
TEST_F(DriverTest, CallsFromManyThreadsAtOnceLeaveTheModelAsOneCallDoes) {
    zmdb_set_tolerance(0.01);
    for (int k = 0; k < 3000; ++k) AddPoint(k % 1000, (k * 7) % 13 * 0.004, 0);
    Ids expected_live;
    const Ids chosen = ReferencePointChoices(EligiblePoints(), 0.01);
    ASSERT_FALSE(chosen.empty());
    for (int id : EligiblePoints())
        if (std::find(chosen.begin(), chosen.end(), id) == chosen.end()) expected_live.push_back(id);

    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&ready] {
            ++ready;
            while (ready.load() < 8) std::this_thread::yield();
            for (int k = 0; k < 20; ++k) di_deldup();
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(EligiblePoints(), expected_live);
}

// Every allocation the removal makes, failed in turn: no leak, no list
// left, and each pass either makes all its choices or none.
TEST_F(DriverTest, EveryFailedAllocationLeavesNothingBehind) {
    auto build = [] {
        zmdb_clear();
        zmdb_set_tolerance(0.01);
        for (int k = 0; k < 5; ++k) AddPoint(k % 2, 0, 0);
        AddLine(kOrigin, kUnitX);
        AddLine(kOrigin, kUnitX);
        AddGrid(kOrigin, 2, 3);
        AddGrid(kOrigin, 2, 3);
    };
    build();
    Ids full = RunDeldup();
    ASSERT_EQ(full, Ids({3, 4, 5, 7, 9}));
    long before = zcore_alloc_calls();
    build();
    RunDeldup();
    const long calls = zcore_alloc_calls() - before;
    ASSERT_GT(calls, 5);
    const Ids points = {3, 4, 5}, curve = {7}, surface = {9};
    for (long k = 1; k <= calls; ++k) {
        SCOPED_TRACE(k);
        build();
        const long blocks = zcore_blocks_in_use();
        zcore_fail_allocation(k);
        Ids deleted = RunDeldup();
        zcore_fail_allocation(0);
        EXPECT_EQ(zcore_blocks_in_use(), blocks);
        EXPECT_EQ(zcore_lists_in_use(), 0);
        // Split what was deleted by pass; each part is all or nothing.
        Ids got_points, got_curve, got_surface;
        for (int id : deleted) (id <= 5 ? got_points : id <= 7 ? got_curve : got_surface).push_back(id);
        EXPECT_TRUE(got_points.empty() || got_points == points);
        EXPECT_TRUE(got_curve.empty() || got_curve == curve);
        EXPECT_TRUE(got_surface.empty() || got_surface == surface);
        EXPECT_EQ(got_points.size() + got_curve.size() + got_surface.size(), deleted.size());
    }
}

}  // namespace
}  // namespace deldup_test
