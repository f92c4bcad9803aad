#include "library/ScreenshotScopeFilter.h"

#include "library/CanonicalFileURL.h"

namespace glimmerdeck::library {

namespace {

QString folderPrefix(const QUrl& folder) {
    QString path = canonicalFileURL(folder).toLocalFile();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

template <typename Keep> ScreenshotSourceSet keepIf(const ScreenshotSourceSet& sources, Keep keep) {
    ScreenshotSourceSet result;
    for (const auto& source : sources) {
        if (keep(source)) result.append(source);
    }
    return result;
}

} // namespace

ScreenshotSourceSet filterSourcesByScope(const ScreenshotSourceSet& sources, const ViewMode& mode,
                                         const QDateTime& now) {
    switch (mode.kind) {
    case ViewMode::Case::folder: {
        const QString prefix = folderPrefix(mode.folderURL);
        return keepIf(sources, [&](const ScreenshotSource& s) { return s.id().startsWith(prefix); });
    }
    case ViewMode::Case::allScreenshots: return sources;
    case ViewMode::Case::photosLibrary:
        return keepIf(sources, [](const ScreenshotSource& s) { return s.photosAsset() != nullptr; });
    case ViewMode::Case::recent: {
        const QDateTime local = now.toLocalTime();
        const QDateTime cutoff = local.addDays(-7);
        if (!cutoff.isValid()) return sources;
        return keepIf(sources, [&](const ScreenshotSource& s) {
            const auto created = s.creationDate();
            return created && *created >= cutoff;
        });
    }
    }
    return sources;
}

ScreenshotSourceSet filterSourcesByScopeAndFolder(const ScreenshotSourceSet& sources, const ViewMode& mode,
                                                  const std::optional<QUrl>& folderURL, const QDateTime& now) {
    ScreenshotSourceSet scoped = filterSourcesByScope(sources, mode, now);
    if (!folderURL) return scoped;
    const QString prefix = folderPrefix(*folderURL);
    return keepIf(scoped, [&](const ScreenshotSource& s) { return s.id().startsWith(prefix); });
}

} // namespace glimmerdeck::library
