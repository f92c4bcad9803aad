#pragma once

#include "core/OrderedSet.h"
#include "library/ScreenshotSource.h"

#include <QList>
#include <QSet>
#include <QString>

namespace glimmerdeck::processing {

struct ScreenshotAssetId {
    QString operator()(const library::ScreenshotSource& source) const { return source.id(); }
};

// Screenshots in the order they were added, each asset id once: the first copy added and its place win.
using ScreenshotAssetSet = OrderedSet<library::ScreenshotSource, ScreenshotAssetId>;

inline QSet<QString> assetIdSet(const ScreenshotAssetSet& assets) {
    QSet<QString> ids;
    ids.reserve(static_cast<qsizetype>(assets.size()));
    for (const auto& asset : assets) ids.insert(asset.id());
    return ids;
}

inline QList<library::ScreenshotSource> assetList(const ScreenshotAssetSet& assets) { return {assets.begin(), assets.end()}; }

// The screenshots whose id is in `ids`, in their order.
inline ScreenshotAssetSet assetsWithIds(const ScreenshotAssetSet& assets, const QSet<QString>& ids) {
    ScreenshotAssetSet kept;
    for (const auto& asset : assets) {
        if (ids.contains(asset.id())) kept.append(asset);
    }
    return kept;
}

} // namespace glimmerdeck::processing
