#pragma once

#include "library/CustomAsset.h"
#include "library/ScreenshotSource.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace glimmerdeck::processing {

// Whether a screenshot may be processed now. The first two checks are synchronous and safe from any
// thread; the permanent-failure question is asynchronous and asked separately, for files only, by the
// batch before it starts an asset.
struct AssetEligibility {
    enum class Verdict { skipListed, photosLibraryDisabled, eligible };

    std::function<bool(const QString& assetId)> isAssetSkipped;
    std::function<bool()> isPhotosLibraryEnabled;
    std::function<QCoro::Task<bool>(library::CustomAsset)> shouldSkipPersistentFailure;

    Verdict evaluate(const library::ScreenshotSource& source) const;
};

} // namespace glimmerdeck::processing
