// Work done ahead on a helper thread: one piece at a time, handed over to
// its owner, and never keeping the owner from ending.
#include "platform/HelperThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace vl;
using namespace std::chrono_literals;

namespace {

TEST(AheadWork, OnePieceAtATimeHandedToItsOwner)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: nothing is done ahead";
    TAheadWork work;
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> open = gate->get_future().share();
    auto value = std::make_shared<std::atomic<int>>(0);
    const uint64_t first = work.Start([open, value] {
        open.wait();
        *value = 1;
    });
    ASSERT_NE(first, 0u);
    // Work under way: no other piece starts.
    EXPECT_EQ(work.Start([value] { *value = 2; }), 0u);
    gate->set_value();
    ASSERT_TRUE(work.Wait(first));
    EXPECT_EQ(*value, 1);
    const uint64_t second = work.Start([value] { *value = 3; });
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    // Only the piece started last is waited for.
    EXPECT_FALSE(work.Wait(first));
    ASSERT_TRUE(work.Wait(second));
    EXPECT_EQ(*value, 3);
    EXPECT_FALSE(work.Wait(0));
}

// An owner whose work does not come back (a network folder that does not
// answer) ends after two seconds; the work ends alone later, on what it
// owns.
TEST(AheadWork, OwnerEndsWithoutWorkThatDoesNotComeBack)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: nothing is done ahead";
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> open = gate->get_future().share();
    auto begun = std::make_shared<std::promise<void>>();
    std::future<void> workBegun = begun->get_future();
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> workEnded = ended->get_future();
    std::chrono::steady_clock::time_point start;
    {
        TAheadWork work;
        ASSERT_NE(work.Start([open, begun, ended] {
            begun->set_value();
            open.wait();
            ended->set_value();
        }),
                  0u);
        ASSERT_EQ(workBegun.wait_for(10s), std::future_status::ready);
        start = std::chrono::steady_clock::now();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 10s);
    gate->set_value();
    EXPECT_EQ(workEnded.wait_for(10s), std::future_status::ready);

    // Work asked for and not begun when the owner goes is not done, and
    // keeps no owner waiting.
    const auto quick = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        TAheadWork work;
        work.Start([] {});
    }
    EXPECT_LT(std::chrono::steady_clock::now() - quick, 2s);
}

} // namespace
