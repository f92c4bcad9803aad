/*
 * Turns a view mode into an optional predicate over screenshots and runs the list through it. An
 * empty optional means that everything is kept, which lets callers return or count the list
 * without testing its elements. The folder argument becomes a second predicate of the same kind,
 * and a screenshot has to pass both. Results are appended in list order, so the order of the input
 * survives.
 */
#include "library/ScreenshotScopeFilter.h"

#include "library/CanonicalFileURL.h"

#include <algorithm>
#include <functional>

namespace glimmerdeck::library {

namespace {

using Keep = std::function<bool(const ScreenshotSource&)>;

// The closing slash makes the prefix end at a folder boundary: "/a/Shots/" matches
// "/a/Shots/x.png" but not "/a/Shots2/x.png".
QString folderPrefix(const QUrl& folder) {
    QString path = canonicalFileURL(folder).toLocalFile();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

Keep insideFolder(const QUrl& folder) {
    return [prefix = folderPrefix(folder)](const ScreenshotSource& s) { return s.id().startsWith(prefix); };
}

// What a view mode keeps; none when it keeps everything.
std::optional<Keep> scopeKeep(const ViewMode& mode, const QDateTime& now) {
    switch (mode.kind) {
    case ViewMode::Case::folder: return insideFolder(mode.folderURL);
    case ViewMode::Case::allScreenshots: return std::nullopt;
    case ViewMode::Case::photosLibrary:
        return Keep([](const ScreenshotSource& s) { return s.photosAsset() != nullptr; });
    case ViewMode::Case::recent: {
        // Calendar days: across a daylight-saving change the cutoff keeps its wall-clock time.
        const QDateTime cutoff = now.toLocalTime().addDays(-7);
        // Without a usable cutoff the recent scope keeps everything.
        if (!cutoff.isValid()) return std::nullopt;
        // A screenshot with no creation date is left out; one created exactly at the cutoff stays.
        return Keep([cutoff](const ScreenshotSource& s) {
            const auto created = s.creationDate();
            return created && *created >= cutoff;
        });
    }
    }
    return std::nullopt;
}

ScreenshotSourceSet keepIf(const ScreenshotSourceSet& sources, const Keep& keep) {
    ScreenshotSourceSet result;
    for (const auto& source : sources) {
        if (keep(source)) result.append(source);
    }
    return result;
}

} // namespace

ScreenshotSourceSet filterSourcesByScope(const ScreenshotSourceSet& sources, const ViewMode& mode,
                                         const QDateTime& now) {
    const std::optional<Keep> keep = scopeKeep(mode, now);
    return keep ? keepIf(sources, *keep) : sources;
}

ScreenshotSourceSet filterSourcesByScopeAndFolder(const ScreenshotSourceSet& sources, const ViewMode& mode,
                                                  const std::optional<QUrl>& folderURL, const QDateTime& now) {
    ScreenshotSourceSet scoped = filterSourcesByScope(sources, mode, now);
    if (!folderURL) return scoped;
    return keepIf(scoped, insideFolder(*folderURL));
}

// Builds both predicates up front and tests each element against them in one pass, stopping once
// enough are found. With a limit of 2 and matches at positions 0 and 4, position 5 is never
// tested.
ScreenshotSourceSet firstSourcesInScopeAndFolder(const ScreenshotSourceSet& sources, const ViewMode& mode,
                                                 const std::optional<QUrl>& folderURL, qsizetype limit,
                                                 const QDateTime& now) {
    const std::optional<Keep> inScope = scopeKeep(mode, now);
    const std::optional<Keep> inFolder = folderURL ? std::optional<Keep>(insideFolder(*folderURL)) : std::nullopt;
    ScreenshotSourceSet first;
    // The cast keeps the comparison signed, so a limit of zero or below gives an empty list.
    for (auto it = sources.begin(); it != sources.end() && qsizetype(first.size()) < limit; ++it) {
        if ((!inScope || (*inScope)(*it)) && (!inFolder || (*inFolder)(*it))) first.append(*it);
    }
    return first;
}

qsizetype countSourcesInScope(const ScreenshotSourceSet& sources, const ViewMode& mode, const QDateTime& now) {
    const std::optional<Keep> keep = scopeKeep(mode, now);
    if (!keep) return static_cast<qsizetype>(sources.size());
    return static_cast<qsizetype>(std::count_if(sources.begin(), sources.end(), *keep));
}

} // namespace glimmerdeck::library
