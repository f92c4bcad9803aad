#pragma once

#include "library/ScreenshotSource.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

namespace glimmerdeck::assistant {

// Screenshots that look alike or say similar things. Never fails: a failed match gives no ids.
class ScreenshotRelatedProviding {
public:
    struct Matches {
        QString mode;        // the matching used: "visual", "semantic" or "combined"
        QStringList assetIds; // best first
        friend bool operator==(const Matches&, const Matches&) = default;
    };

    virtual ~ScreenshotRelatedProviding() = default;
    // `mode` is lower-case: "auto", "visual", "semantic"; anything else is combined matching.
    virtual QCoro::Task<Matches> relatedScreenshots(QString assetId, library::ScreenshotSource source, QString mode,
                                                    int limit) = 0;
};

} // namespace glimmerdeck::assistant
