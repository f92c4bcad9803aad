#pragma once

#include "logging/KitLogLevel.h"
#include "logging/SystemLog.h"

#include <QString>

#include <memory>
#include <mutex>

namespace glimmerdeck {

// The logging entry of the processor kit. The kit never logs through the app's logger: messages go
// to the handler the app installs at launch, or, without one, to the platform log with their text
// kept private.
namespace KitLogger {

class Channel {
public:
    explicit Channel(std::shared_ptr<SystemLog> fallback);

    // Installs, replaces or (with an empty handler) removes the handler; applies to the next message.
    void setHandler(KitLogHandler handler);
    // The handler runs outside the lock, so it may log itself.
    void log(KitLogLevel level, const QString& message);

    static Channel& shared();

private:
    std::shared_ptr<SystemLog> m_fallback;
    std::mutex m_mutex;
    KitLogHandler m_handler;
};

void setHandler(KitLogHandler handler);
void log(KitLogLevel level, const QString& message);
void debug(const QString& message);
void info(const QString& message);
void warning(const QString& message);
void error(const QString& message);

} // namespace KitLogger
} // namespace glimmerdeck
