#pragma once

#include "support/ScriptedDBusService.h"

#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace glimmerdeck::test {

// A desktop notification server (org.freedesktop.Notifications) on a test's bus: it names itself,
// offers `capabilities` and answers each Notify with a new id, until the test scripts otherwise.
class ScriptedNotificationServer : public ScriptedDBusService {
public:
    // One Notify call, its arguments in order.
    struct Notification {
        QString appName;
        quint32 replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        qint32 expireTimeout = 0;
    };

    explicit ScriptedNotificationServer(QDBusConnection connection,
                                        const QStringList& capabilities = {QStringLiteral("body")});

    std::vector<Notification> notifications() const;
};

} // namespace glimmerdeck::test
