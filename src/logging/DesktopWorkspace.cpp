#include "logging/DesktopWorkspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>

namespace glimmerdeck {

std::shared_ptr<DesktopWorkspace> DesktopWorkspace::live() { return std::make_shared<LiveDesktopWorkspace>(); }

bool LiveDesktopWorkspace::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

void LiveDesktopWorkspace::revealInFileManager(const QString& filePath) {
    const QFileInfo info(filePath);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

} // namespace glimmerdeck
