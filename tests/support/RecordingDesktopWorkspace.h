#pragma once

#include "logging/DesktopWorkspace.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace glimmerdeck::test {

// The desktop as the support services see it, opening and revealing nothing: what they asked for is
// recorded, and `openSucceeds` decides whether an open is reported as done.
class RecordingDesktopWorkspace final : public DesktopWorkspace {
public:
    bool openUrl(const QUrl& url) override {
        opened.append(url);
        return openSucceeds;
    }
    void revealInFileManager(const QString& filePath) override { revealed.append(filePath); }

    bool openSucceeds = true;
    QList<QUrl> opened;
    QStringList revealed;
};

} // namespace glimmerdeck::test
