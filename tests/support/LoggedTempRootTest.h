#pragma once

#include "support/LoggerRig.h"
#include "support/TempRoot.h"

#include <memory>

namespace glimmerdeck::test {

// A test with its own temporary root and a shared logger that keeps every line, debug included, and
// what reaches crash reporting.
class LoggedTempRootTest : public TempRootTest {
protected:
    explicit LoggedTempRootTest(bool withLogFile = true) : m_withLogFile(withLogFile) {}

    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<LoggerRig>(
            root(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}}, m_withLogFile);
        m_loggerScope = std::make_unique<SharedLoggerScope>(logs->logger);
    }
    void TearDown() override {
        m_loggerScope.reset();
        logs.reset();
        TempRootTest::TearDown();
    }

    // The messages that reached the platform log, in order.
    QStringList logMessages() const {
        QStringList out;
        for (const SystemLogEntry& entry : logs->systemLog->entries()) out.append(entry.message);
        return out;
    }
    // The messages that reached crash reporting, in order.
    QStringList reportedErrors() const {
        QStringList out;
        for (const auto& capture : logs->reporter->captures) out.append(capture.message);
        return out;
    }

    std::unique_ptr<LoggerRig> logs;

private:
    bool m_withLogFile;
    std::unique_ptr<SharedLoggerScope> m_loggerScope;
};

} // namespace glimmerdeck::test
