#include "_SharedCode/TransferQueueServices.h"

#include <atomic>

namespace tw {
namespace {

std::atomic<TransferQueueServices*> gQueue{nullptr};
TransferQueueServices gEmptyQueue;

}  // namespace

TransferQueueServices& transferQueueServices() {
    TransferQueueServices* q = gQueue.load();
    return q ? *q : gEmptyQueue;
}

void setTransferQueueServices(TransferQueueServices* services) { gQueue = services; }

}  // namespace tw
