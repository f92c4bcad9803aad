#include "sources/LibrarySession.h"

namespace glimmerdeck::sources {

// Placeholder bodies, replaced by the library access implementation.
QCoro::Task<LibrarySnapshot> LibrarySession::librarySnapshot() { co_return LibrarySnapshot{library::ScreenshotSourceSet(), AssistantLibraryCoverage{}}; }
QCoro::Task<AssistantLibraryCoverage> LibrarySession::coverage(library::ScreenshotSourceSet) {
    co_return AssistantLibraryCoverage{};
}
QCoro::Task<library::ScreenshotSourceSet> LibrarySession::visualMatches(QString, int, Scope) {
    co_return library::ScreenshotSourceSet();
}
QCoro::Task<QList<std::pair<library::ScreenshotSource, std::optional<float>>>> LibrarySession::semanticSearch(QString, int,
                                                                                                           Scope) {
    co_return {};
}
QCoro::Task<QList<library::SearchResult>> LibrarySession::lexicalSearch(QString, Scope, int) { co_return {}; }
QCoro::Task<QList<library::ScreenshotSource>> LibrarySession::assetsWithIDs(QStringList) { co_return {}; }
QCoro::Task<QSet<QString>> LibrarySession::permanentlyFailedAssetIDs(library::ScreenshotSourceSet) { co_return {}; }

} // namespace glimmerdeck::sources
