#pragma once

// A browser test whose jobs run on the real transfer queue, on short timings, against a folder
// of the peers.

#include <memory>

#include "_SharedCode/Keychained.h"
#include "remote/BatchListView.h"
#include "remote/BrowserFixture.h"
#include "remote/BrowserScreenHooks.h"
#include "support/FTPPeerFixture.h"

namespace tw::test {

class QueuePeerTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        BatchTiming timing;
        timing.firstStart = 0.05;
        timing.firstKick = timing.kick = 0.5;
        timing.restart = 0.05;
        batch = std::make_shared<BatchListView>(timing);
        setTransferQueueServices(batch.get());
        batch->view();
    }
    void TearDown() override {
        if (connection) connection->disconnectFromServer();
        BrowserTest::TearDown();
        setTransferQueueServices(&queue);
        services.queue = nullptr;
        services.ftp = nullptr;
        services.sftp = nullptr;
        batch.reset();
        Keychained::waitForPendingWrites();
        connection.reset();
    }
    // The FTP tab's root browser on vsftpd, showing the folder; null when it does not get there.
    std::shared_ptr<DirViewer> browseFolder() {
        connection = browserConnectionToPeer("VSFTPD_PLAIN_PORT");
        installBrowserScreenHooks(connection);
        auto browser = pushRootBrowser(connection, ".", "Connecting to Server...");
        connection->changeDirectory(folder.path.string());
        if (!waitFor([&] { return browser->loadedDirectory() && browser->currentToolbar() == 2; })) return nullptr;
        return browser;
    }

    PeerFolder folder;
    std::shared_ptr<FTPConnection> connection;
    std::shared_ptr<BatchListView> batch;
};

}  // namespace tw::test
