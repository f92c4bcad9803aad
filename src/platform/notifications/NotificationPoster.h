#pragma once

#include <QCoroTask>
#include <QString>

namespace glimmerdeck::platform {

// One notification as the desktop shows it.
struct DesktopNotification {
    QString title;
    // Plain text; the poster escapes it for servers that read markup.
    QString body;
    // Asks the server not to play its sound.
    bool suppressSound = false;
};

// Who shows the desktop's notifications, as the server describes itself.
struct NotificationServerInformation {
    QString name;
    QString vendor;
    QString version;
    QString specificationVersion;
};

// The desktop's notification server. Both operations suspend until the server answers and resume on
// the calling thread, which must run an event loop; both throw NotificationServerError when no server
// answers or the server refuses.
class NotificationPoster {
public:
    virtual ~NotificationPoster() = default;

    // Shows `notification` at once as a new one, never replacing one shown before; returns the id the
    // server gave it.
    virtual QCoro::Task<quint32> post(DesktopNotification notification) = 0;
    // A server that answers this is there to show what is posted: the desktop's form of permission.
    virtual QCoro::Task<NotificationServerInformation> serverInformation() = 0;
};

} // namespace glimmerdeck::platform
