#pragma once

#include <memory>

namespace glimmerdeck::app {

// Asks the person who asked to quit, while screenshots are still being processed, whether to keep
// processing or quit anyway. Main thread.
class QuitConfirmation {
public:
    virtual ~QuitConfirmation() = default;
    // True for "Quit Anyway", false for "Keep Processing".
    virtual bool confirmQuitWithPendingWork() = 0;

    // A modal message box with the two choices, "Keep Processing" the default.
    static std::shared_ptr<QuitConfirmation> messageBox();
};

} // namespace glimmerdeck::app
