/*
 * Picks a short page of the newest screenshots from a set of candidates, limited to accessible
 * saved folders and to what the current view shows. makeScope turns the view mode and the selected
 * folder into limits, folderPage joins them with the folders' path prefixes into one filter, and
 * newestAssets makes a single pass that never holds more than one source above the limit.
 * Cancelling ends that pass with an empty set, which folderPage turns into an exception.
 */
#include "sources/StartupBrowsePreview.h"

#include "library/CanonicalFileURL.h"
#include "sources/FolderKey.h"

#include <algorithm>
#include <vector>

namespace glimmerdeck::sources {

namespace {

// The id prefix of everything inside a folder.
QString folderPrefix(const QUrl& folder) {
    QString path = library::canonicalFilePath(folder.toLocalFile());
    // The closing slash keeps /a/Shots from matching /a/Shots2/x.png.
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

// Newest first; an unknown date is the distant past; equal dates by ascending id.
bool comesBefore(const library::ScreenshotSource& a, const library::ScreenshotSource& b) {
    const auto dateA = a.creationDate();
    const auto dateB = b.creationDate();
    // Two unknown dates count as equal and fall through to the ids, which keeps the order the same
    // from run to run.
    if (dateA != dateB) {
        if (!dateA) return false;
        if (!dateB) return true;
        return *dateA > *dateB;
    }
    return a.id() < b.id();
}

} // namespace

StartupBrowsePreview::Scope StartupBrowsePreview::makeScope(const library::ViewMode& viewMode,
                                                            const std::optional<QUrl>& selectedFolder) {
    // A selected folder narrows every view mode, and in folder mode it wins over the folder of the
    // mode itself.
    Scope scope{selectedFolder, false, std::nullopt};
    switch (viewMode.kind) {
    case library::ViewMode::Case::folder:
        if (!scope.folder) scope.folder = viewMode.folderURL;
        break;
    case library::ViewMode::Case::photosLibrary: scope.photosOnly = true; break;
    case library::ViewMode::Case::recent: scope.earliestDate = QDateTime::currentDateTime().addDays(-7); break;
    case library::ViewMode::Case::allScreenshots: break;
    }
    return scope;
}

library::ScreenshotSourceSet StartupBrowsePreview::newestAssets(const library::ScreenshotSourceSet& sources,
                                                                const Predicate& keep, int limit,
                                                                const CancellationToken& token) {
    // Also keeps a negative limit from turning into a huge size in the cast below.
    if (limit < 1) return library::ScreenshotSourceSet();
    std::vector<library::ScreenshotSource> newest;
    // One extra place, because a source is inserted before the last one is dropped.
    newest.reserve(std::size_t(limit) + 1);
    for (const auto& source : sources) {
        if (keep && !keep(source)) continue;
        if (token.isCancelled()) return library::ScreenshotSourceSet();
        // Before the first listed one that this source comes before; after a listed one of equal id.
        const auto position = std::find_if(newest.begin(), newest.end(), [&source](const library::ScreenshotSource& listed) {
            return listed.id() != source.id() && comesBefore(source, listed);
        });
        // With a limit of 2 and the 10th and 8th listed, a source of the 5th gets position 2 and
        // is skipped. One of the 9th gets position 1 and pushes out the 8th.
        if (position - newest.begin() >= limit) continue;
        newest.insert(position, source);
        if (newest.size() > std::size_t(limit)) newest.pop_back();
    }
    library::ScreenshotSourceSet result;
    for (auto& source : newest) result.append(std::move(source));
    return result;
}

library::ScreenshotSourceSet StartupBrowsePreview::folderPage(const QList<QUrl>& savedFolders,
                                                              const library::ScreenshotSourceSet& candidates,
                                                              const QSet<QUrl>& accessibleFolderKeys,
                                                              const Scope& scope, const CancellationToken& token) {
    if (scope.photosOnly) return library::ScreenshotSourceSet();
    QStringList prefixes;
    for (const QUrl& folder : savedFolders) {
        // A saved folder that is not accessible adds no prefix. With no prefixes at all nothing
        // matches and the page is empty.
        if (accessibleFolderKeys.contains(folderKey(folder))) prefixes << folderPrefix(folder);
    }
    const std::optional<QString> scopePrefix = scope.folder ? std::optional(folderPrefix(*scope.folder)) : std::nullopt;
    const auto inScope = [&](const library::ScreenshotSource& candidate) {
        const QString id = candidate.id();
        const bool inFolder = std::any_of(prefixes.cbegin(), prefixes.cend(),
                                          [&id](const QString& prefix) { return id.startsWith(prefix); });
        if (!inFolder) return false;
        // Applies on top of the saved folders: a scope folder outside them gives an empty page.
        if (scopePrefix && !id.startsWith(*scopePrefix)) return false;
        if (!scope.earliestDate) return true;
        const auto created = candidate.creationDate();
        // A screenshot without a date fails once there is an earliest date, but passes when there
        // is none.
        return created && *created >= *scope.earliestDate;
    };
    library::ScreenshotSourceSet page = newestAssets(candidates, inScope, pageLimit, token);
    // Tells a cancelled run apart from a page that is really empty.
    token.throwIfCancelled();
    return page;
}

} // namespace glimmerdeck::sources
