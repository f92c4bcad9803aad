#pragma once

#include "logging/SystemLog.h"

#include <mutex>
#include <vector>

namespace glimmerdeck::test {

// Keeps every platform-log entry in memory instead of sending it to the journal.
class RecordingSystemLog final : public SystemLog {
public:
    bool isEnabled(SystemLogType) const override { return true; }
    void write(const SystemLogEntry& entry) override {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
    }
    std::vector<SystemLogEntry> entries() const {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<SystemLogEntry> m_entries;
};

} // namespace glimmerdeck::test
