#pragma once

#include "assistant/ScreenshotClipboardWriting.h"

namespace glimmerdeck::assistant {

// The application's clipboard. Main thread, with a GUI application running.
class LiveScreenshotClipboardWriter final : public ScreenshotClipboardWriting {
public:
    // The clipboard reports no failure of its own: success is the text reading back as written.
    bool writeText(const QString& text) override;
};

} // namespace glimmerdeck::assistant
