/*
 * Sends a message to exactly one place: the installed handler or, without one, the SystemLog given
 * at construction. The free functions go through the single shared Channel, so a handler installed
 * with them applies to the whole process.
 */
#include "kit/KitLogger.h"

namespace glimmerdeck::KitLogger {

namespace {

SystemLogType fallbackType(KitLogLevel level) {
    switch (level) {
    case KitLogLevel::debug: return SystemLogType::debug;
    case KitLogLevel::info: return SystemLogType::info;
    // Warnings share the error type, so the fallback log cannot tell them apart by type.
    case KitLogLevel::warning:
    case KitLogLevel::error: return SystemLogType::error;
    }
    return SystemLogType::error;
}

} // namespace

Channel::Channel(std::shared_ptr<SystemLog> fallback) : m_fallback(std::move(fallback)) {}

Channel& Channel::shared() {
    // Never deleted, so code that logs while static objects are destroyed at exit still finds a
    // live channel.
    static auto* instance = new Channel(SystemLog::live());
    return *instance;
}

void Channel::setHandler(KitLogHandler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void Channel::log(KitLogLevel level, const QString& message) {
    KitLogHandler handler;
    {
        std::lock_guard lock(m_mutex);
        // Calling a copy keeps the handler alive if another thread replaces it meanwhile; the old
        // one may therefore still receive this message.
        handler = m_handler;
    }
    if (handler) {
        handler(level, message);
        return;
    }
    const SystemLogType type = fallbackType(level);
    if (!m_fallback->isEnabled(type)) return;
    m_fallback->write({QStringLiteral("com.qvx.glimmerdeck"), QStringLiteral("searchIndexing"), type, message,
                       /*isPrivate=*/true, QString(), 0});
}

void setHandler(KitLogHandler handler) { Channel::shared().setHandler(std::move(handler)); }
void log(KitLogLevel level, const QString& message) { Channel::shared().log(level, message); }
void debug(const QString& message) { log(KitLogLevel::debug, message); }
void info(const QString& message) { log(KitLogLevel::info, message); }
void warning(const QString& message) { log(KitLogLevel::warning, message); }
void error(const QString& message) { log(KitLogLevel::error, message); }

} // namespace glimmerdeck::KitLogger
