#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>

namespace glimmerdeck::ui {

// The hidden mark of one screenshot, by asset id. Both operations throw when the store cannot be
// opened or written, so a view never takes a store it cannot reach for "not hidden".
struct HiddenAssetController {
    std::function<QCoro::Task<bool>(QString assetID)> isHidden;
    std::function<QCoro::Task<>(QString assetID, bool hidden)> setHidden;
};

} // namespace glimmerdeck::ui
