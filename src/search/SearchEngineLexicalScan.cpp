#include "search/SearchEngine.h"

namespace glimmerdeck::search {

// Placeholder bodies, replaced by the lexical scan's implementation.
QCoro::Task<> SearchEngine::ensureLexicalScanRecords(QList<library::ScreenshotSource>, CancellationToken) { co_return; }
QCoro::Task<QList<library::SearchResult>> SearchEngine::lexicalSearchResults(QStringList, QList<library::ScreenshotSource>,
                                                                             int) {
    co_return QList<library::SearchResult>();
}

} // namespace glimmerdeck::search
