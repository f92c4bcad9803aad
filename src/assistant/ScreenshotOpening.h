#pragma once

#include <QString>

namespace glimmerdeck::assistant {

// Shows a screenshot in the app's main window. Main thread.
class ScreenshotOpening {
public:
    virtual ~ScreenshotOpening() = default;
    virtual void openScreenshot(const QString& assetId) = 0;
};

} // namespace glimmerdeck::assistant
