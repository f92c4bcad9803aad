/*
 * Keeps a made-up desktop state that a test sets and the code under test reads through the
 * provider interface. One mutex guards all of it, so both sides may be on different threads, and
 * getters return copies. Setting the frontmost application is silent; activate() also tells the
 * observer.
 */
#include "support/FakeActiveWindowProvider.h"

namespace glimmerdeck::test {

void FakeActiveWindowProvider::setFrontmost(std::optional<platform::RunningApplication> application) {
    std::lock_guard lock(m_mutex);
    m_frontmost = std::move(application);
}

void FakeActiveWindowProvider::setRunning(std::vector<platform::RunningApplication> applications) {
    std::lock_guard lock(m_mutex);
    m_running = std::move(applications);
}

void FakeActiveWindowProvider::setInstalled(QStringList names) {
    std::lock_guard lock(m_mutex);
    m_installed = std::move(names);
}

void FakeActiveWindowProvider::activate(const platform::RunningApplication& application) {
    ActivationHandler handler;
    {
        std::lock_guard lock(m_mutex);
        m_frontmost = application;
        // The handler is copied under the lock and called after it is released. The mutex is not
        // recursive, so a handler that asks for frontmostApplication() would otherwise lock up; it
        // already sees the new application there.
        handler = m_handler;
    }
    if (handler) handler(application);
}

int FakeActiveWindowProvider::startCount() const {
    std::lock_guard lock(m_mutex);
    return m_startCount;
}

bool FakeActiveWindowProvider::isObserving() const {
    std::lock_guard lock(m_mutex);
    return bool(m_handler);
}

std::optional<platform::RunningApplication> FakeActiveWindowProvider::frontmostApplication() {
    std::lock_guard lock(m_mutex);
    return m_frontmost;
}

std::vector<platform::RunningApplication> FakeActiveWindowProvider::runningApplications() {
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool FakeActiveWindowProvider::isInstalled(const QString& applicationName) {
    std::lock_guard lock(m_mutex);
    return m_installed.contains(applicationName, Qt::CaseInsensitive);
}

void FakeActiveWindowProvider::startObserving(ActivationHandler handler) {
    std::lock_guard lock(m_mutex);
    // A second start replaces the handler. The count goes on growing across stops, so a restart
    // shows as 2.
    m_handler = std::move(handler);
    ++m_startCount;
}

void FakeActiveWindowProvider::stopObserving() {
    std::lock_guard lock(m_mutex);
    m_handler = nullptr;
}

} // namespace glimmerdeck::test
