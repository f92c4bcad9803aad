#pragma once

#include "library/PhotosAsset.h"
#include "platform/photos/PhotoAsset.h"

namespace glimmerdeck::sources {

// The record of a library item, taken when it was fetched.
library::PhotosAsset snapshotOf(const platform::PhotoAsset& asset);

// A library item as recorded; media type and subtypes are those of a screenshot, the only kind the
// system records.
platform::PhotoAsset photoAssetOf(const library::PhotosAsset& snapshot);

} // namespace glimmerdeck::sources
