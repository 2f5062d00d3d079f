// Engine start-up: engine_init runs once, with the capacities it is given, and the first table
// operation brings it up with the defaults when nobody did.
#include "tavo/engine/engine.h"

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/ndx_testkit.h"
#include "tavo/engine/pool.h"

namespace {

TEST(EngineInit, OnceWithTheGivenCapacities) {
    pc::machine_start_headless("");
    EXPECT_EQ(engine_init(3, 4, 5, 200), -1) << "a work area without room for the code";
    EXPECT_FALSE(engine.initialised);
    ASSERT_EQ(engine_init(3, 4, 5, 4000), 0);
    EXPECT_EQ(pool_capacity(engine.databases), 3);
    EXPECT_EQ(pool_growth(engine.databases), 5);
    EXPECT_EQ(engine.index_capacity, 4);
    EXPECT_EQ(engine.block_capacity, 5);
    EXPECT_EQ(engine.work_size, 4000);
    EXPECT_EQ(engine.current, -1);
    EXPECT_EQ(engine.newest, -1);
    EXPECT_EQ(engine_init(10, 10, 12, 3000), -1);
    EXPECT_EQ(engine.work_size, 4000) << "a second call changes nothing";
    engine_init_default();
    EXPECT_EQ(pool_capacity(engine.databases), 3);
    engine_shutdown();
    EXPECT_FALSE(engine.initialised);
}

TEST(EngineInit, FirstTableOperationUsesTheDefaults) {
    testkit::ExpectError opening(120);
    EXPECT_EQ(dbf_open("C:\\NO\\SUCH\\DIR\\TABLE"), -1);  // reported; the engine is up
    EXPECT_TRUE(opening.shown());
    EXPECT_TRUE(engine.initialised);
    EXPECT_EQ(pool_capacity(engine.databases), 10);
    EXPECT_EQ(engine.work_size, 3000);
    EXPECT_EQ(engine.index_capacity, 10);
    EXPECT_EQ(engine.block_capacity, 12);
    engine_shutdown();
}

}  // namespace
