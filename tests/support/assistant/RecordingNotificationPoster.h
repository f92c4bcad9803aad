#pragma once

#include "platform/notifications/NotificationPoster.h"

#include <vector>

namespace glimmerdeck::assistant::test {

// Records what the server's controller posts; the desktop's notification server as far as the server cares.
class RecordingNotificationPoster final : public platform::NotificationPoster {
public:
    QCoro::Task<quint32> post(platform::DesktopNotification notification) override {
        posted.push_back(notification);
        co_return static_cast<quint32>(posted.size());
    }
    QCoro::Task<platform::NotificationServerInformation> serverInformation() override {
        ++informationRequests;
        co_return platform::NotificationServerInformation{QStringLiteral("test"), {}, {}, QStringLiteral("1.2")};
    }
    std::vector<platform::DesktopNotification> posted;
    int informationRequests = 0;
};

} // namespace glimmerdeck::assistant::test
