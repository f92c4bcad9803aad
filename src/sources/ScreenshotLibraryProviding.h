#pragma once

#include "library/ScreenshotSourceSet.h"
#include "library/SearchResult.h"
#include "sources/AssistantLibraryCoverage.h"
#include "sources/LibrarySnapshot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>
#include <utility>

namespace glimmerdeck::sources {

// How the assistant's query service reads the library. A scope left out means every loaded screenshot.
// Main thread; nothing here fails.
class ScreenshotLibraryProviding {
public:
    using Scope = std::optional<library::ScreenshotSourceSet>;

    virtual ~ScreenshotLibraryProviding() = default;
    virtual QCoro::Task<LibrarySnapshot> librarySnapshot() = 0;
    virtual QCoro::Task<AssistantLibraryCoverage> coverage(library::ScreenshotSourceSet assets) = 0;
    virtual QCoro::Task<library::ScreenshotSourceSet> visualMatches(QString query, int limit, Scope scope) = 0;
    virtual QCoro::Task<QList<std::pair<library::ScreenshotSource, std::optional<float>>>>
    semanticSearch(QString query, int limit, Scope scope) = 0;
    virtual QCoro::Task<QList<library::SearchResult>> lexicalSearch(QString query, Scope scope, int limit) = 0;
    virtual QCoro::Task<QList<library::ScreenshotSource>> assetsWithIDs(QStringList ids) = 0;
};

} // namespace glimmerdeck::sources
