#pragma once

#include <QString>

namespace glimmerdeck::assistant {

// Puts text on the clipboard. Main thread.
class ScreenshotClipboardWriting {
public:
    virtual ~ScreenshotClipboardWriting() = default;
    // Clears the clipboard, then sets the plain text; whether the clipboard took it.
    virtual bool writeText(const QString& text) = 0;
};

} // namespace glimmerdeck::assistant
