#pragma once

#include <QSet>
#include <QString>

#include <QCoroTask>

namespace glimmerdeck::search {

// The ids the user has hidden, kept across launches.
class HiddenAssetsPersisting {
public:
    virtual ~HiddenAssetsPersisting() = default;
    virtual QCoro::Task<QSet<QString>> loadHiddenAssetIds() = 0;
    virtual QCoro::Task<> saveHiddenAssetIds(QSet<QString> assetIds) = 0;
};

} // namespace glimmerdeck::search
