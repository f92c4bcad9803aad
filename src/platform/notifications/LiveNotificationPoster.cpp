/*
 * Talks to the notification server over D-Bus, with each request going through call(). That sends
 * without blocking, suspends until the reply arrives and turns an error or an unexpected reply
 * signature into NotificationServerError, so the public methods can pick reply values by position.
 * Posting takes two round trips, because the server's capabilities decide the form in which the
 * body is sent.
 */
#include "platform/notifications/LiveNotificationPoster.h"

#include "platform/notifications/NotificationServerError.h"

#include <QCoroDBusPendingCall>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace glimmerdeck::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kApplicationName = QStringLiteral("Glimmerdeck");
// The server's own default: how long a notification stays is the desktop's choice.
constexpr int kServerDefaultTimeout = -1;

} // namespace

LiveNotificationPoster::LiveNotificationPoster(QDBusConnection bus) : m_bus(std::move(bus)) {}

QCoro::Task<QDBusMessage> LiveNotificationPoster::call(QString method, QVariantList arguments, QString replySignature) const {
    // The server's interface has the same name as its service, so kService fills both places.
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kService, method);
    message.setArguments(arguments);
    const QDBusPendingCall pending = m_bus.asyncCall(message);
    QDBusMessage reply = co_await pending;
    // Errors are sorted out before the signature check, which would otherwise replace the bus's
    // error name, the one isServerMissing() goes by, with InvalidSignature.
    if (reply.type() == QDBusMessage::ErrorMessage) throw NotificationServerError(reply.errorName(), reply.errorMessage());
    if (reply.signature() != replySignature) {
        throw NotificationServerError(QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature"),
                                      QStringLiteral("%1 answered \"%2\"").arg(method, reply.signature()));
    }
    co_return reply;
}

QCoro::Task<quint32> LiveNotificationPoster::post(DesktopNotification notification) {
    // A server that reads markup in bodies would take "<" or "&" in a file name as markup.
    auto capabilitiesCall = call(QStringLiteral("GetCapabilities"), {}, QStringLiteral("as"));
    const QDBusMessage capabilities = co_await std::move(capabilitiesCall);
    const bool readsMarkup =
        capabilities.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
    // Escaping for a server that does not read markup would show the escapes to the user. The
    // title is sent as it is in both cases.
    const QString body = readsMarkup ? notification.body.toHtmlEscaped() : notification.body;

    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kApplicationName);
    hints.insert(QStringLiteral("suppress-sound"), notification.suppressSound);
    // The types must marshal as Notify's signature susssasa{sv}i, hence the quint32: a plain 0
    // would go out as a signed integer. As the id to replace, 0 means a new notification; the
    // empty string and list mean no icon and no actions.
    const QVariantList arguments{kApplicationName, QVariant::fromValue(quint32{0}), QString(), notification.title, body,
                                 QStringList(), hints, kServerDefaultTimeout};
    auto notifyCall = call(QStringLiteral("Notify"), arguments, QStringLiteral("u"));
    const QDBusMessage reply = co_await std::move(notifyCall);
    co_return reply.arguments().constFirst().toUInt();
}

QCoro::Task<NotificationServerInformation> LiveNotificationPoster::serverInformation() {
    auto informationCall = call(QStringLiteral("GetServerInformation"), {}, QStringLiteral("ssss"));
    const QDBusMessage reply = co_await std::move(informationCall);
    const QVariantList values = reply.arguments();
    // The checked signature "ssss" means there are exactly four strings, so these indexes are in
    // range.
    co_return NotificationServerInformation{values.at(0).toString(), values.at(1).toString(), values.at(2).toString(),
                                            values.at(3).toString()};
}

} // namespace glimmerdeck::platform
