/*
 * Plays a notification server by giving the base class scripts for three methods of the desktop
 * notification interface, and turns the Notify calls it logged back into typed records. Later
 * scripts for the same members replace these defaults.
 */
#include "support/ScriptedNotificationServer.h"

#include <QDBusArgument>
#include <QDBusMetaType>

#include <atomic>
#include <memory>

namespace glimmerdeck::test {

ScriptedNotificationServer::ScriptedNotificationServer(QDBusConnection connection, const QStringList& capabilities)
    : ScriptedDBusService(std::move(connection), QStringLiteral("org.freedesktop.Notifications"),
                          QStringLiteral("/org/freedesktop/Notifications")) {
    // The braces make one reply value that holds the whole list, not one value per capability.
    answer(QStringLiteral("GetCapabilities"), {capabilities});
    answer(QStringLiteral("GetServerInformation"), {QStringLiteral("scripted"), QStringLiteral("Glimmerdeck tests"),
                                                    QStringLiteral("1.0"), QStringLiteral("1.2")});
    // replyTo() copies the script for each call, so the counter is shared between copies; the ids
    // run 1, 2, 3 and never start at 0.
    auto lastId = std::make_shared<std::atomic<quint32>>(0);
    script(QStringLiteral("Notify"), [lastId](const QDBusMessage& call) {
        return call.createReply(QVariantList{QVariant::fromValue(quint32(++*lastId))});
    });
}

std::vector<ScriptedNotificationServer::Notification> ScriptedNotificationServer::notifications() const {
    std::vector<Notification> found;
    for (const QDBusMessage& call : calls(QStringLiteral("Notify"))) {
        const QVariantList values = call.arguments();
        // The indexes below reach 7, so a call with any other argument count is skipped.
        if (values.size() != 8) continue;
        found.push_back({values[0].toString(), values[1].toUInt(), values[2].toString(), values[3].toString(),
                         values[4].toString(), values[5].toStringList(),
                         qdbus_cast<QVariantMap>(values[6].value<QDBusArgument>()), values[7].toInt()});
    }
    return found;
}

} // namespace glimmerdeck::test
