/*
 * Opens addresses through an injected opener and reveals files through a D-Bus call to the file
 * manager, with the same opener as the fallback.
 */
#include "logging/DesktopWorkspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>

namespace glimmerdeck {

std::shared_ptr<DesktopWorkspace> DesktopWorkspace::live() { return std::make_shared<LiveDesktopWorkspace>(); }

LiveDesktopWorkspace::LiveDesktopWorkspace()
    : LiveDesktopWorkspace(QDBusConnection::sessionBus(), [](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

LiveDesktopWorkspace::LiveDesktopWorkspace(QDBusConnection bus, UrlOpener opener)
    : m_bus(std::move(bus)), m_opener(std::move(opener)) {}

bool LiveDesktopWorkspace::openUrl(const QUrl& url) { return m_opener(url); }

void LiveDesktopWorkspace::revealInFileManager(const QString& filePath) {
    const QFileInfo info(filePath);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The URI is absolute and percent-encoded, so a space becomes %20. The second argument is the
    // startup id, left empty.
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    if (m_bus.isConnected()) {
        // Blocks the calling thread for up to 5 seconds. An error reply or a timeout is not a
        // ReplyMessage, so both fall through to opening the folder.
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage) return;
    }
    // No file manager answers on the bus: open the containing folder instead.
    m_opener(QUrl::fromLocalFile(info.absolutePath()));
}

} // namespace glimmerdeck
