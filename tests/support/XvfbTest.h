#pragma once

#include "platform/activewindow/DesktopEntries.h"
#include "support/ScriptedWindowManager.h"
#include "support/TempRoot.h"
#include "support/XvfbDisplay.h"

#include <memory>

namespace glimmerdeck::test {

// A test on a private X server with a scripted window manager, skipped when Xvfb is not installed,
// and desktop entries of its own under <root>/share. A derived SetUp returns at once when IsSkipped().
class XvfbTest : public TempRootTest {
protected:
    void SetUp() override;

    // Writes <root>/share/applications/<fileName>.
    void writeDesktopEntry(const QString& fileName, const QByteArray& text);
    platform::DesktopEntries desktopEntries() const;
    QByteArray displayName() const;

    std::unique_ptr<XvfbDisplay> xvfb;
    std::unique_ptr<ScriptedWindowManager> manager;
};

} // namespace glimmerdeck::test
