#pragma once

#include "platform/activewindow/ActiveWindowProvider.h"

#include <QStringList>

#include <mutex>

namespace glimmerdeck::test {

// A desktop the test arranges: the frontmost application, the running ones, the installed names.
// activate() makes an application frontmost and calls the observer at once on the calling thread.
class FakeActiveWindowProvider final : public platform::ActiveWindowProvider {
public:
    void setFrontmost(std::optional<platform::RunningApplication> application);
    void setRunning(std::vector<platform::RunningApplication> applications);
    void setInstalled(QStringList names);
    void activate(const platform::RunningApplication& application);

    int startCount() const;
    bool isObserving() const;

    std::optional<platform::RunningApplication> frontmostApplication() override;
    std::vector<platform::RunningApplication> runningApplications() override;
    bool isInstalled(const QString& applicationName) override;
    void startObserving(ActivationHandler handler) override;
    void stopObserving() override;

private:
    mutable std::mutex m_mutex;
    std::optional<platform::RunningApplication> m_frontmost;
    std::vector<platform::RunningApplication> m_running;
    QStringList m_installed;
    ActivationHandler m_handler;
    int m_startCount = 0;
};

} // namespace glimmerdeck::test
