#include "sources/BookmarkHelper.h"

#include "logging/AppLogger.h"
#include "logging/LogPrivacyRedactor.h"
#include "platform/folderwatch/FolderBookmark.h"

namespace glimmerdeck::sources {

QByteArray BookmarkHelper::folderBookmarkData(const QUrl& folder) {
    const QString token = LogPrivacyRedactor::folderToken(folder);
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : QString();
    try {
        const QByteArray data = platform::FolderBookmark::scoped(path).encode();
        AppLogger::info(QStringLiteral(u"📂 Created security-scoped bookmark for: ") + token,
                        AppLogger::Category::appLifecycle);
        return data;
    } catch (const platform::FolderBookmarkError&) {
        AppLogger::info(QStringLiteral(u"📂 Security-scoped bookmark failed, using regular bookmark for: ") + token,
                        AppLogger::Category::appLifecycle);
    }
    return platform::FolderBookmark::plain(path).encode();
}

BookmarkHelper::Resolved BookmarkHelper::resolve(const QByteArray& data) {
    const platform::FolderBookmark bookmark = platform::FolderBookmark::decode(data);
    QString path = bookmark.path;
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return {QUrl::fromLocalFile(path), bookmark.isStale()};
}

} // namespace glimmerdeck::sources
