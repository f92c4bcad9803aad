/*
 * Turns log entries into journald fields and hands them to a sender, falling back to one line on a
 * stdio stream when that sender reports failure. The default constructor pairs the real journal
 * call with standard error, while the other constructor takes both from its caller. Private text
 * is replaced before either route is chosen, so both carry the same placeholder.
 */
#include "logging/SystemLog.h"

// The caller's own file and line are sent instead of this file's.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <sys/uio.h>

#include <cstdio>
#include <syslog.h>

namespace glimmerdeck {

namespace {

int priorityOf(SystemLogType type) {
    switch (type) {
    case SystemLogType::debug: return LOG_DEBUG;
    case SystemLogType::info: return LOG_INFO;
    case SystemLogType::error: return LOG_ERR;
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can still
    // warn when a new enumerator is left unhandled.
    return LOG_INFO;
}

const char* nameOf(SystemLogType type) {
    switch (type) {
    case SystemLogType::debug: return "debug";
    case SystemLogType::info: return "info";
    case SystemLogType::error: return "error";
    }
    return "info";
}

// The vectors borrow the memory of `fields`, which must therefore stay alive and unchanged until
// the call returns.
int sendToJournal(const std::vector<QByteArray>& fields) {
    std::vector<iovec> vectors(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        vectors[i].iov_base = const_cast<char*>(fields[i].constData());
        vectors[i].iov_len = static_cast<size_t>(fields[i].size());
    }
    return sd_journal_sendv(vectors.data(), static_cast<int>(vectors.size()));
}

} // namespace

std::shared_ptr<SystemLog> SystemLog::live() {
    // The pointer is deliberately never deleted, so code that logs during static destruction still
    // finds a writer.
    static auto* instance = new std::shared_ptr<SystemLog>(std::make_shared<JournalSystemLog>());
    return *instance;
}

JournalSystemLog::JournalSystemLog() : JournalSystemLog(&sendToJournal, stderr) {}

JournalSystemLog::JournalSystemLog(Sender sender, std::FILE* fallback)
    : m_sender(std::move(sender)), m_fallback(fallback) {}

void JournalSystemLog::write(const SystemLogEntry& entry) {
    const QByteArray message = entry.isPrivate ? QByteArrayLiteral("<private>") : entry.message.toUtf8();
    const QByteArray category = entry.category.toUtf8();
    // Each element is one NAME=value field; an error entry, for example, yields "PRIORITY=3".
    const std::vector<QByteArray> fields{
        QByteArrayLiteral("MESSAGE=") + message,
        QByteArrayLiteral("PRIORITY=") + QByteArray::number(priorityOf(entry.type)),
        QByteArrayLiteral("SYSLOG_IDENTIFIER=Glimmerdeck"),
        QByteArrayLiteral("GLIMMERDECK_SUBSYSTEM=") + entry.subsystem.toUtf8(),
        QByteArrayLiteral("GLIMMERDECK_CATEGORY=") + category,
        QByteArrayLiteral("CODE_FILE=") + entry.sourceFile.toUtf8(),
        QByteArrayLiteral("CODE_LINE=") + QByteArray::number(entry.line),
    };
    if (m_sender(fields) >= 0) return;
    // No journal (containers, some CI machines): the fallback stream keeps the message visible.
    std::fprintf(m_fallback, "Glimmerdeck [%s] %s: %s\n", category.constData(), nameOf(entry.type), message.constData());
    // A stream other than stderr may be buffered, and an unflushed line would be lost in a crash.
    std::fflush(m_fallback);
}

} // namespace glimmerdeck
