#pragma once

#include "platform/notifications/NotificationPoster.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantList>

namespace glimmerdeck::platform {

// The desktop's org.freedesktop.Notifications server on a bus given by the caller (the session bus
// in the app, a private bus in tests).
class LiveNotificationPoster final : public NotificationPoster {
public:
    explicit LiveNotificationPoster(QDBusConnection bus);

    QCoro::Task<quint32> post(DesktopNotification notification) override;
    QCoro::Task<NotificationServerInformation> serverInformation() override;

private:
    // The server's reply to `method`; throws NotificationServerError for an error or a reply whose
    // signature is not `replySignature`.
    QCoro::Task<QDBusMessage> call(QString method, QVariantList arguments, QString replySignature) const;

    QDBusConnection m_bus;
};

} // namespace glimmerdeck::platform
