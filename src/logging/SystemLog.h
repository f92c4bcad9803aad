#pragma once

#include <QString>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace glimmerdeck {

enum class SystemLogType { debug, info, error };

struct SystemLogEntry {
    QString subsystem;
    QString category;
    SystemLogType type = SystemLogType::info;
    QString message;
    bool isPrivate = false; // a private message is left out of the record
    QString sourceFile;
    int line = 0;
};

// The platform log: journald, or standard error when journald cannot be reached.
class SystemLog {
public:
    virtual ~SystemLog() = default;
    virtual bool isEnabled(SystemLogType type) const = 0;
    virtual void write(const SystemLogEntry& entry) = 0;

    // The process's journald writer.
    static std::shared_ptr<SystemLog> live();
};

// Sends each entry to journald with MESSAGE, PRIORITY, SYSLOG_IDENTIFIER, GLIMMERDECK_SUBSYSTEM,
// GLIMMERDECK_CATEGORY, CODE_FILE and CODE_LINE; when the journal refuses it, one line goes to `fallback`.
class JournalSystemLog final : public SystemLog {
public:
    // Same contract as sd_journal_sendv: a negative errno when the entry was not sent.
    using Sender = std::function<int(const std::vector<QByteArray>& fields)>;

    JournalSystemLog();
    JournalSystemLog(Sender sender, std::FILE* fallback);

    bool isEnabled(SystemLogType) const override { return true; }
    void write(const SystemLogEntry& entry) override;

private:
    Sender m_sender;
    std::FILE* m_fallback;
};

} // namespace glimmerdeck
