/*
 * Builds the message text from the bus's error name and message, and keeps the name because
 * isServerMissing() decides by it alone.
 */
#include "platform/notifications/NotificationServerError.h"

namespace glimmerdeck::platform {

NotificationServerError::NotificationServerError(const QString& errorName, const QString& message)
    : GlimmerdeckError(QStringLiteral("The notification server failed (%1: %2)").arg(errorName, message)),
      m_errorName(errorName) {}

bool NotificationServerError::isServerMissing() const noexcept {
    // Any other name, such as the InvalidSignature that LiveNotificationPoster throws, gives
    // false.
    return m_errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           m_errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           m_errorName == QLatin1String("org.freedesktop.DBus.Error.Disconnected");
}

} // namespace glimmerdeck::platform
