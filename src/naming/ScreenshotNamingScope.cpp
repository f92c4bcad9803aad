/*
 * Resolves a naming scope to the files a run will work on. resolveFiles() copies the scope to the
 * thread pool, where resolveNow() takes the selected URLs or those folderScreenshots() filters
 * from a folder scan. It then drops repeats and reads each file's identity, by which a later
 * rename can tell whether another file has taken the name.
 */
#include "naming/ScreenshotNamingScope.h"

#include "core/AsyncKit.h"
#include "library/ScreenshotFileRevision.h"
#include "sources/DesktopScreenshotOrganizer.h"
#include "sources/DesktopScreenshotScanner.h"

#include <QSet>

namespace glimmerdeck::naming {

namespace {

QList<QUrl> folderScreenshots(const ScreenshotNamingScope::Folder& scope) {
    const sources::DesktopScreenshotScanner scanner;
    QList<QUrl> urls;
    for (const library::ScreenshotSource& source : scanner.scanFolder(scope.folder).sources) {
        if (scope.createdBefore) {
            // With a date limit, a file of unknown creation date is left out, and so is one
            // created exactly at the limit.
            const auto created = source.creationDate();
            if (!created || *created >= *scope.createdBefore) continue;
        }
        const library::CustomAsset* asset = source.customAsset();
        if (!asset) continue;
        if (!sources::DesktopScreenshotScanner::isURLWithinFolder(asset->url, scope.folder)) continue;
        if (!sources::DesktopScreenshotOrganizer::isScreenshotFile(asset->url)) continue;
        urls.append(asset->url);
    }
    return urls;
}

QList<ScreenshotNamingFile> resolveNow(const ScreenshotNamingScope& scope) {
    const QList<QUrl> urls = std::visit(
        [](const auto& c) {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, ScreenshotNamingScope::Files>) {
                return c.urls;
            } else {
                return folderScreenshots(c);
            }
        },
        scope.scopeCase());
    QList<ScreenshotNamingFile> files;
    QSet<QUrl> seen;
    for (const QUrl& url : urls) {
        // Repeats are judged by URL, not identity, and the first keeps its place: A, B, A gives A,
        // B.
        if (seen.contains(url)) continue;
        seen.insert(url);
        if (const auto revision = library::ScreenshotFileRevision::read(url.toLocalFile())) {
            files.append({url, revision->identity});
        }
    }
    return files;
}

} // namespace

QCoro::Task<QList<ScreenshotNamingFile>> ScreenshotNamingScope::resolveFiles() const {
    // The lambda owns a copy, so the work on the pool does not depend on the scope object staying
    // alive.
    auto resolving = runOn(Executor::pool(), [scope = *this] { return resolveNow(scope); });
    co_return co_await std::move(resolving);
}

} // namespace glimmerdeck::naming
