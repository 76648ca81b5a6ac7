// Loading libZanItDi.so as a host does. This executable links the core
// stand-in but none of the library's code, so what the core records is
// what the library's load and unload did.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "zanitcore_testing.h"
#include "zanitdi.h"

namespace {

TEST(StartUp, LoadHandsTheModuleNameToTheCoreOnceAndUnloadCallsNothing) {
    ASSERT_EQ(zcore_set_args_calls(), 0) << "the library was loaded before the test";

    void* library = dlopen(ZANITDI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_EQ(zcore_set_args_calls(), 1);
    EXPECT_EQ(zcore_set_args_count(), 0);
    ASSERT_NE(zcore_set_args_element(0), nullptr);
    EXPECT_STREQ(zcore_set_args_element(0), "ZanItDi");

    // The plain functions are bound by their plain names; the SAT reader is
    // not reachable this way.
    using PfmReader = void (*)(const char*, pfm_hdr*, int*);
    auto get_pfm = reinterpret_cast<PfmReader>(dlsym(library, "get_pfm_hdr"));
    ASSERT_NE(get_pfm, nullptr);
    EXPECT_EQ(dlsym(library, "get_sat_hdr"), nullptr);
    pfm_hdr hdr;
    std::memset(&hdr, 'x', sizeof hdr);
    int status = 7;
    get_pfm("", &hdr, &status);
    EXPECT_EQ(status, -1);
    long blocks = zcore_blocks_in_use();
    long files = zcore_files_open();

    EXPECT_EQ(dlclose(library), 0);
    EXPECT_EQ(zcore_set_args_calls(), 1);
    EXPECT_EQ(zcore_blocks_in_use(), blocks);
    EXPECT_EQ(zcore_files_open(), files);
}

}  // namespace
