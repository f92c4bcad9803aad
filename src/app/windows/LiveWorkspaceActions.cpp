/*
 * Puts local file addresses into the form other programs expect and hands them on: open passes one
 * address to the opener, reveal sends the whole list to the file manager over D-Bus. If the bus is
 * not connected, or the call comes back with an error, reveal opens the first item's folder
 * instead.
 */
#include "app/windows/LiveWorkspaceActions.h"

#include "core/FileNameCodec.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace glimmerdeck::app {

namespace {

// Other programs get a file's real bytes, not the app's escaped form of a name that is not valid UTF-8.
QUrl forOthers(const QUrl& url) { return url.isLocalFile() ? externalFileURL(url.toLocalFile()) : url; }

void openFolderOf(const QUrl& url, const LiveWorkspaceActions::Opener& opener) {
    // For /a/b.png this opens /a.
    opener(externalFileURL(QFileInfo(url.toLocalFile()).absolutePath()));
}

void reveal(const QDBusConnection& bus, const LiveWorkspaceActions::Opener& opener, const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    if (!bus.isConnected()) return openFolderOf(urls.first(), opener);
    QStringList items;
    for (const QUrl& url : urls) items << forOthers(url).toString(QUrl::FullyEncoded);
    QDBusMessage call =
        QDBusMessage::createMethodCall(LiveWorkspaceActions::fileManagerService, LiveWorkspaceActions::fileManagerPath,
                                       LiveWorkspaceActions::fileManagerService, QStringLiteral("ShowItems"));
    // ShowItems takes the list of addresses and a start-up id, so both arguments must be there for
    // the signature to match.
    call << items << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The watcher is its own context and deletes itself once the reply is in. The first address is
    // copied because the caller's list may be gone by then.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [opener, first = urls.first()](QDBusPendingCallWatcher* finished) {
                         if (finished->isError()) openFolderOf(first, opener);
                         finished->deleteLater();
                     });
}

} // namespace

ui::WorkspaceActions LiveWorkspaceActions::make() {
    return make(QDBusConnection::sessionBus(), [](const QUrl& url) { return QDesktopServices::openUrl(url); });
}

ui::WorkspaceActions LiveWorkspaceActions::make(QDBusConnection bus, Opener opener) {
    return ui::WorkspaceActions{
        .open = [opener](const QUrl& url) { return opener(forOthers(url)); },
        .reveal = [bus = std::move(bus), opener](const QList<QUrl>& urls) { reveal(bus, opener, urls); },
    };
}

} // namespace glimmerdeck::app
