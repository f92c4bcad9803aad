#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace glimmerdeck::platform {

// The machine's sleep and wake, from logind's PrepareForSleep signal on the system bus. While awake
// the monitor holds a "sleep" delay inhibitor, so that the machine waits for the app before it
// sleeps: on the way down it reports willSleep and only then lets go of the inhibitor; on the way up
// it reports didWake and takes a new one. An inhibitor logind hands out after the machine began going
// down is let go at once, so the machine never waits for it. Main thread.
class LogindSleepMonitor : public QObject {
    Q_OBJECT

public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.login1");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/login1");
    static inline const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");

    // `systemBus` is the system bus (tests hand in a private one). Nothing happens without a connection.
    explicit LogindSleepMonitor(QDBusConnection systemBus, QObject* parent = nullptr);
    ~LogindSleepMonitor() override;

    // Whether the bus was there and the signal is subscribed.
    bool isListening() const { return m_isListening; }
    bool holdsInhibitor() const { return m_inhibitor >= 0; }

Q_SIGNALS:
    // Delivered synchronously before the inhibitor is let go.
    void willSleep();
    void didWake();
    // logind refused the inhibitor or did not answer; sleep and wake are still reported.
    void inhibitorUnavailable(const QString& reason);

private Q_SLOTS:
    void handlePrepareForSleep(bool start);

private:
    void takeInhibitor();
    void releaseInhibitor();

    QDBusConnection m_bus;
    bool m_isListening = false;
    bool m_isRequestingInhibitor = false;
    bool m_isPreparingForSleep = false;
    int m_inhibitor = -1;
};

} // namespace glimmerdeck::platform
