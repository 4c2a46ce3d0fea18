#include "_SharedCode/TransferQueueServices.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace tw {
namespace {

std::atomic<TransferQueueServices*> gQueue{nullptr};
TransferQueueServices gEmptyQueue;
std::shared_mutex gQueueInUse;  // held shared by queuedUploadSources() while it asks the queue

}  // namespace

TransferQueueServices& transferQueueServices() {
    TransferQueueServices* q = gQueue.load();
    return q ? *q : gEmptyQueue;
}

void setTransferQueueServices(TransferQueueServices* services) {
    std::unique_lock lock(gQueueInUse);
    gQueue = services;
}

std::vector<std::string> queuedUploadSources() {
    std::shared_lock lock(gQueueInUse);
    TransferQueueServices* q = gQueue.load();
    return q ? q->sourcesOfQueuedUploads() : std::vector<std::string>{};
}

}  // namespace tw
