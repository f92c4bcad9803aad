/*
 * Asks the skip list before the Photos switch, so a skipped Photos asset gives skipListed even
 * while Photos is disabled.
 */
#include "processing/AssetEligibility.h"

namespace glimmerdeck::processing {

AssetEligibility::Verdict AssetEligibility::evaluate(const library::ScreenshotSource& source) const {
    if (isAssetSkipped(source.id())) return Verdict::skipListed;
    if (source.photosAsset() && !isPhotosLibraryEnabled()) return Verdict::photosLibraryDisabled;
    return Verdict::eligible;
}

} // namespace glimmerdeck::processing
