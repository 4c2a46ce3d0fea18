#pragma once

#include <memory>

namespace tw::platform {

// Tells work posted from any thread whether its owner still wants it. The watched pointer is made
// once and never written again, so another thread may copy it while the owner ends the token:
// only the control block is shared between them, never the owning pointer.
class LifeToken {
public:
    LifeToken() = default;
    LifeToken(const LifeToken&) = delete;
    LifeToken& operator=(const LifeToken&) = delete;

    // Any thread: expired once end() ran (or the token is gone).
    std::weak_ptr<int> watch() const { return watch_; }
    // The owner's thread only.
    void end() { owner_.reset(); }

private:
    std::shared_ptr<int> owner_ = std::make_shared<int>(0);
    const std::weak_ptr<int> watch_{owner_};
};

}  // namespace tw::platform
