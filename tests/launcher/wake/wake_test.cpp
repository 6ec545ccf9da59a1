#include "launcher/wake.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Wake, ReachesTheLoopOnlyWhileSdlRuns) {
    EXPECT_FALSE(wake());  // before SDL starts
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS));
    launcher::enable_wake(true);
    std::thread([] { EXPECT_TRUE(wake()); }).join();
    SDL_Event event;
    ASSERT_TRUE(SDL_WaitEventTimeout(&event, 1000));
    EXPECT_EQ(event.type, SDL_EVENT_USER);
    EXPECT_EQ(event.user.code, 0);
    launcher::enable_wake(false);
    SDL_Quit();
    // A watcher that outlives the window: nothing is pushed into a stopped SDL.
    std::thread([] { EXPECT_FALSE(wake()); }).join();
}

}  // namespace
