#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/TransferQueueServices.h"

namespace tw {
namespace {

using namespace std::chrono_literals;

// A queue whose upload sources are asked from a worker, held there until the test lets it go.
class SlowQueue : public TransferQueueServices {
public:
    std::vector<std::string> sourcesOfQueuedUploads() override {
        asked.set_value();
        released.get_future().wait();
        return {"/nowhere/upload.txt"};
    }
    std::promise<void> asked, released;
};

// The application's end lets the queue go while an unpack on a worker still asks it: the queue
// stays until that call returns, and later asks get no queue at all.
TEST(TransferQueueServices, UnregisteringWaitsForTheCallsUnderWayAndLaterCallsFindNoQueue) {
    auto queue = std::make_unique<SlowQueue>();
    setTransferQueueServices(queue.get());
    auto asked = queue->asked.get_future();
    auto held = std::async(std::launch::async, [] { return HeldLocalFiles::isHeld("/nowhere/upload.txt"); });
    ASSERT_EQ(asked.wait_for(60s), std::future_status::ready);

    std::atomic<bool> unregistered{false};
    std::thread ending([&] {
        setTransferQueueServices(nullptr);
        unregistered = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(unregistered) << "the queue was let go under a call";
    queue->released.set_value();
    EXPECT_TRUE(held.get());
    ending.join();
    EXPECT_TRUE(unregistered);
    queue.reset();

    EXPECT_TRUE(isTransferQueueServices(nullptr));
    EXPECT_TRUE(transferQueueServices()->sourcesOfQueuedUploads().empty());
    EXPECT_FALSE(HeldLocalFiles::isHeld("/nowhere/upload.txt"));
}

}  // namespace
}  // namespace tw
