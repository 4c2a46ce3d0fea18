#include "_SharedCode/TransferQueueServices.h"

#include <atomic>

namespace tw {
namespace {

std::atomic<TransferQueueServices*> gQueue{nullptr};
// Uses begun, counted before the registered queue is read: once unregistering has seen none, no
// use can still reach the queue it let go. No lock: a use may come from a thread holding the
// queue's own lock.
std::atomic<int> gUses{0};

TransferQueueServices& emptyQueue() {
    // Never destroyed: a worker may still ask while the process ends.
    static auto* empty = new TransferQueueServices;
    return *empty;
}

}  // namespace

TransferQueueCall::TransferQueueCall() {
    gUses.fetch_add(1);
    TransferQueueServices* q = gQueue.load();
    services_ = q ? q : &emptyQueue();
}

TransferQueueCall::~TransferQueueCall() {
    if (gUses.fetch_sub(1) == 1) gUses.notify_all();
}

TransferQueueCall transferQueueServices() { return {}; }

void setTransferQueueServices(TransferQueueServices* services) {
    TransferQueueServices* before = gQueue.exchange(services);
    if (!before || before == services) return;
    for (int uses = gUses.load(); uses != 0; uses = gUses.load()) gUses.wait(uses);
}

bool isTransferQueueServices(const TransferQueueServices* services) { return gQueue.load() == services; }

}  // namespace tw
