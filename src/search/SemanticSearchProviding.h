#pragma once

#include "core/CancellationToken.h"
#include "library/ScreenshotSource.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace glimmerdeck::search {

// Text-embedding search and the semantic service's picture of the library. Searches answer empty
// when the model is unavailable, the query fails or the token is cancelled.
class SemanticSearchProviding {
public:
    virtual ~SemanticSearchProviding() = default;
    virtual QCoro::Task<std::vector<library::ScreenshotSource>> search(QString query, std::int64_t count,
                                                                       CancellationToken token) = 0;
    virtual QCoro::Task<std::vector<std::pair<library::ScreenshotSource, std::optional<float>>>>
    searchWithDistances(QString query, std::int64_t count, CancellationToken token) = 0;
    virtual QCoro::Task<> registerAssets(QList<library::ScreenshotSource> assets) = 0;
    virtual QCoro::Task<> replaceRegisteredAssets(QList<library::ScreenshotSource> assets) = 0;
};

} // namespace glimmerdeck::search
