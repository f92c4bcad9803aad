#pragma once

#include "core/ActorThread.h"
#include "core/CancellationToken.h"
#include "core/Clock.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace glimmerdeck::LoggingConfig {

// Appends log lines to files on its own serial thread, in batches (250 ms after the first buffered
// line, or at once at 64 lines over all files), rotating a file to one ".1.log" companion before
// it would grow past maxLogFileSize. Logging threads never wait for the disk. Destroying the writer
// writes every line enqueued before, then stops its thread.
class AsyncLogFileWriter {
public:
    using DiagnosticSink = std::function<void(const QString&)>;

    static constexpr std::uint64_t kSharedMaxLogFileSize = 5'242'880;
    static constexpr std::chrono::milliseconds flushDelay{250};
    static constexpr int maxBufferedLineCount = 64;

    // `diagnostic` receives the writer's own failures (standard error by default).
    explicit AsyncLogFileWriter(std::uint64_t maxLogFileSize = kSharedMaxLogFileSize,
                                std::shared_ptr<Clock> clock = Clock::system(), DiagnosticSink diagnostic = {});
    ~AsyncLogFileWriter();
    AsyncLogFileWriter(const AsyncLogFileWriter&) = delete;
    AsyncLogFileWriter& operator=(const AsyncLogFileWriter&) = delete;

    static AsyncLogFileWriter& shared();

    // Any thread: hands the line (without terminator) for `filePath` to the writer's thread.
    void enqueue(QString line, QString filePath);
    // The writer's thread only: drops the pending delayed flush and writes everything buffered.
    void flushNow();
    // Any thread: runs flushNow on the writer's thread and returns when every line enqueued before
    // the call is on disk (or reported as failed).
    void flushNowAndWait();
    // Any thread: runs `work` on the writer's thread and waits for it (inline on that thread).
    void runAndWait(const std::function<void()>& work);

    const std::uint64_t maxLogFileSize;

private:
    void append(const QString& line, const QString& filePath);
    void scheduleFlush();
    QCoro::Task<> delayedFlush(CancellationToken token);
    void flushAll();
    void write(const QStringList& lines, const QString& filePath);
    // One write attempt; on failure answers the description and the errno that caused it.
    std::optional<std::pair<QString, int>> tryWrite(const QByteArray& payload, const QString& filePath);
    void rotate(const QString& filePath);
    void cancelScheduledFlush();

    std::shared_ptr<Clock> m_clock;
    DiagnosticSink m_diagnostic;
    std::unique_ptr<ActorThread> m_queue;
    // State below: touched on m_queue only.
    std::map<QString, QStringList> m_bufferedLines;
    int m_bufferedLineCount = 0;
    std::optional<CancellationSource> m_scheduledFlush;
    QSet<QString> m_preparedDirectories;
};

// Companion a file is rotated to: its name without the last extension + ".1.log", same folder.
QString rotationCompanionPath(const QString& filePath);

} // namespace glimmerdeck::LoggingConfig
