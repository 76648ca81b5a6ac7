// The library's entry with each of the platform's notification reasons.
#include <gtest/gtest.h>

#include "frame/entry.h"
#include "zanitcore_testing.h"

namespace {

TEST(Entry, OnlyProcessAttachCallsTheCoreAndEveryReasonSucceeds) {
    // The library's objects are linked in: their load has run the entry once.
    ASSERT_EQ(zcore_set_args_calls(), 1);
    for (int reason : {kZanThreadAttach, kZanThreadDetach, kZanProcessDetach}) {
        EXPECT_NE(zanitdi_entry(reason), 0) << reason;
        EXPECT_EQ(zcore_set_args_calls(), 1) << reason;
    }
    EXPECT_NE(zanitdi_entry(kZanProcessAttach), 0);
    EXPECT_EQ(zcore_set_args_calls(), 2);
    EXPECT_EQ(zcore_set_args_count(), 0);
    EXPECT_STREQ(zcore_set_args_element(0), "ZanItDi");
}

}  // namespace
