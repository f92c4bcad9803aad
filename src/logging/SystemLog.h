#pragma once

#include <QString>

#include <memory>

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

class JournalSystemLog final : public SystemLog {
public:
    bool isEnabled(SystemLogType) const override { return true; }
    void write(const SystemLogEntry& entry) override;
};

} // namespace glimmerdeck
