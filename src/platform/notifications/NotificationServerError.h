#pragma once

#include "core/GlimmerdeckError.h"

namespace glimmerdeck::platform {

// A call to the notification server that failed, with the bus's error name
// ("org.freedesktop.DBus.Error.ServiceUnknown", ...).
class NotificationServerError : public GlimmerdeckError {
public:
    NotificationServerError(const QString& errorName, const QString& message);

    const QString& errorName() const noexcept { return m_errorName; }
    // True when nothing on the bus answers for notifications (no server, or no bus at all), as
    // opposed to a server that answered with an error or too late.
    bool isServerMissing() const noexcept;

private:
    QString m_errorName;
};

} // namespace glimmerdeck::platform
