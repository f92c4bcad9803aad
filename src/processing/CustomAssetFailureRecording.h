#pragma once

#include "library/CustomAsset.h"

#include <QCoroTask>

namespace glimmerdeck::processing {

// Remembers screenshot files whose image cannot be read for good, and forgets them once they were
// processed. Never throws.
class CustomAssetFailureRecording {
public:
    virtual ~CustomAssetFailureRecording() = default;
    virtual QCoro::Task<> recordPermanentFailure(library::CustomAsset asset) = 0;
    virtual QCoro::Task<> clearPermanentFailure(library::CustomAsset asset) = 0;
};

} // namespace glimmerdeck::processing
