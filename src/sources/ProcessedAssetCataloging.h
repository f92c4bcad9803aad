#pragma once

#include <QSet>
#include <QString>

#include <QCoroTask>

namespace glimmerdeck::sources {

// The ids of every screenshot that processing marked as done in the store.
class ProcessedAssetCataloging {
public:
    virtual ~ProcessedAssetCataloging() = default;
    virtual QCoro::Task<QSet<QString>> processedAssetIDs() = 0;
};

} // namespace glimmerdeck::sources
