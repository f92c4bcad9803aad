/*
 * Follows logind's sleep signal and holds a delay inhibitor, a file descriptor whose closing lets
 * the machine go on to sleep. The inhibitor is asked for asynchronously, at the start and after
 * each wake. Two flags, one for a request under way and one for the way down, keep a late reply
 * from leaving a stale descriptor held.
 */
#include "platform/sleep/LogindSleepMonitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace glimmerdeck::platform {

LogindSleepMonitor::LogindSleepMonitor(QDBusConnection systemBus, QObject* parent)
    : QObject(parent), m_bus(std::move(systemBus)) {
    if (!m_bus.isConnected()) return;
    m_isListening = m_bus.connect(serviceName, objectPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                                  SLOT(handlePrepareForSleep(bool)));
    // Without the signal nothing would let the inhibitor go on the way down, so none is taken.
    if (m_isListening) takeInhibitor();
}

LogindSleepMonitor::~LogindSleepMonitor() { releaseInhibitor(); }

void LogindSleepMonitor::handlePrepareForSleep(bool start) {
    // Set before anything else, since the reply handler reads it to drop an inhibitor that comes
    // too late.
    m_isPreparingForSleep = start;
    if (start) {
        Q_EMIT willSleep();
        releaseInhibitor();
    } else {
        Q_EMIT didWake();
        takeInhibitor();
    }
}

void LogindSleepMonitor::takeInhibitor() {
    // A wake can come while an earlier request is unanswered. A second request would bring a
    // second descriptor, which would overwrite the first and leave it open.
    if (holdsInhibitor() || m_isRequestingInhibitor) return;
    m_isRequestingInhibitor = true;
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, managerInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Glimmerdeck") << QStringLiteral("Pausing screenshot processing")
         << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        m_isRequestingInhibitor = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        if (reply.isError()) {
            Q_EMIT inhibitorUnavailable(reply.error().name());
            return;
        }
        // Asked for while awake, answered after the way down began: the reply's descriptor closes with
        // the watcher, and waking takes a new one.
        if (m_isPreparingForSleep) return;
        // Our own copy: the reply's goes away with the watcher.
        const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            Q_EMIT inhibitorUnavailable(QStringLiteral("no file descriptor"));
            return;
        }
        m_inhibitor = fd;
    });
}

void LogindSleepMonitor::releaseInhibitor() {
    if (!holdsInhibitor()) return;
    ::close(m_inhibitor);
    m_inhibitor = -1;
}

} // namespace glimmerdeck::platform
