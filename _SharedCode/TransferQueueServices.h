#pragma once

#include <cstdint>
#include <string>

namespace tw {

// What the protocol engines ask of the transfer queue (the batch list). The queue implements it
// and registers it at launch; until then (and in tests) the empty defaults answer.
class TransferQueueServices {
public:
    virtual ~TransferQueueServices() = default;

    // Is a job with this action, name and remote folder already queued for that login?
    // Called from worker threads: the queue guards its own state.
    virtual bool alreadyExists(int action, const std::string& filename, const std::string& path, int64_t size,
                               const std::string& server, int port, const std::string& user,
                               const std::string& password) {
        return false;
    }
    // Queues a job. Called from worker threads.
    virtual void addBatchItemAction(int action, const std::string& filename, const std::string& path, int64_t size,
                                    const std::string& server, int port, const std::string& user,
                                    const std::string& password, const std::string& protocol,
                                    const std::string& localpath, bool cleanWhenDone, bool kickstart) {}
    // The engine finished the job with this key. Main thread.
    virtual void doneBatchItemObject(int batchPK) {}
};

TransferQueueServices& transferQueueServices();
// Registers the implementation (not owned); nullptr restores the empty defaults.
void setTransferQueueServices(TransferQueueServices* services);

}  // namespace tw
