#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

namespace glimmerdeck::assistant {

// The memory of screenshots that relevance-ranked context returned recently.
class ScreenshotContextHistoryProviding {
public:
    virtual ~ScreenshotContextHistoryProviding() = default;
    virtual QCoro::Task<QSet<QString>> recentlyReturnedAssetIds(QDateTime now) = 0;
    virtual QCoro::Task<> recordReturned(QStringList assetIds, QDateTime now) = 0;
};

} // namespace glimmerdeck::assistant
