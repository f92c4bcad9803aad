/*
 * Buffers log lines per file and writes them in batches on one serial queue. Enqueued lines pass
 * through append, which either starts a delayed flush or, at the line limit, flushes at once; both
 * routes end in flushAll, write and tryWrite. The buffers, the pending flush and the set of
 * prepared folders have no lock, so they may be touched on the queue only. Failures go to the
 * diagnostic sink.
 */
#include "logging/AsyncLogFileWriter.h"

#include "logging/LogPrivacyRedactor.h"
#include "logging/LoggingConfig.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerdeck::LoggingConfig {

namespace {

// The three-argument arg() substitutes in a single pass, so a "%3" inside the path is left as it
// is.
QString describe(const char* what, const QString& path, int error) {
    return QStringLiteral("%1 \"%2\": %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(error)));
}

// A write may take only part of the data, so the loop continues from where it stopped and retries
// when a signal interrupts it. On false, errno still holds the cause for the caller.
bool writeAll(int fd, const QByteArray& payload) {
    const char* data = payload.constData();
    qsizetype left = payload.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// mkdir -p that keeps the errno of the step that failed (0 on success).
int makeFolders(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    // The search starts at 1 so that a leading slash does not give an empty prefix: "/a/b" creates
    // "/a", then "/a/b".
    for (qsizetype slash = native.indexOf('/', 1);; slash = native.indexOf('/', slash + 1)) {
        const QByteArray prefix = slash < 0 ? native : native.left(slash);
        if (!prefix.isEmpty() && ::mkdir(prefix.constData(), 0755) != 0 && errno != EEXIST) return errno;
        if (slash < 0) break;
    }
    // mkdir also answers EEXIST for a plain file, so the final check makes sure the path really is
    // a folder.
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

} // namespace

// "a.b.log" becomes "a.b.1.log".
QString rotationCompanionPath(const QString& filePath) {
    const QFileInfo info(filePath);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".1.log");
}

AsyncLogFileWriter::AsyncLogFileWriter(std::uint64_t maxSize, std::shared_ptr<Clock> clock, DiagnosticSink diagnostic)
    : maxLogFileSize(maxSize), m_clock(std::move(clock)),
      m_diagnostic(diagnostic ? std::move(diagnostic) : DiagnosticSink(&writeDiagnostic)),
      m_queue(std::make_unique<ActorThread>(QStringLiteral("com.qvx.glimmerdeck.logging.file"))) {}

AsyncLogFileWriter::~AsyncLogFileWriter() {
    // The last lines before quitting are the ones a support report needs: everything enqueued so far
    // is written before the thread stops. The pending delayed flush is cancelled; its coroutine
    // finishes on the queue before it stops.
    runAndWait([this] { flushNow(); });
    // Stopped here in the body because the buffers and the pending flush are declared after
    // m_queue and would be destroyed before it, while queued work may still use them.
    m_queue.reset();
}

AsyncLogFileWriter& AsyncLogFileWriter::shared() {
    // Never destroyed: lines may be logged until the very end of the process.
    static auto* instance = new AsyncLogFileWriter(kSharedMaxLogFileSize);
    return *instance;
}

void AsyncLogFileWriter::enqueue(QString line, QString filePath) {
    m_queue->executor().post([this, line = std::move(line), filePath = std::move(filePath)] { append(line, filePath); });
}

void AsyncLogFileWriter::runAndWait(const std::function<void()>& work) {
    const Executor executor = m_queue->executor();
    // Waiting on the queue's own thread would block the very work being waited for, so it runs
    // inline there.
    if (executor.isCurrent()) {
        work();
        return;
    }
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    // Capturing locals by reference holds because the caller does not return before `done` is set.
    // Notifying under the lock keeps the waiter from destroying the condition variable while it is
    // still in use.
    executor.post([&] {
        work();
        std::lock_guard lock(mutex);
        done = true;
        condition.notify_one();
    });
    std::unique_lock lock(mutex);
    condition.wait(lock, [&] { return done; });
}

void AsyncLogFileWriter::flushNowAndWait() {
    runAndWait([this] { flushNow(); });
}

void AsyncLogFileWriter::append(const QString& line, const QString& filePath) {
    m_bufferedLines[filePath].append(line);
    ++m_bufferedLineCount;
    if (m_bufferedLineCount < maxBufferedLineCount) {
        scheduleFlush();
        return;
    }
    cancelScheduledFlush();
    flushAll();
}

void AsyncLogFileWriter::cancelScheduledFlush() {
    if (!m_scheduledFlush) return;
    m_scheduledFlush->cancel();
    m_scheduledFlush.reset();
}

void AsyncLogFileWriter::scheduleFlush() {
    if (m_scheduledFlush) return; // new lines never postpone the pending flush
    m_scheduledFlush.emplace();
    delayedFlush(m_scheduledFlush->token());
}

QCoro::Task<> AsyncLogFileWriter::delayedFlush(CancellationToken token) {
    try {
        co_await m_clock->sleep(flushDelay, token);
    } catch (const CancellationError&) {
        co_return; // the writer may be gone: touch nothing
    }
    // Cleared so that the next line can schedule a new flush; while it is set, scheduleFlush does
    // nothing.
    m_scheduledFlush.reset();
    flushAll();
}

void AsyncLogFileWriter::flushNow() {
    cancelScheduledFlush();
    flushAll();
}

void AsyncLogFileWriter::flushAll() {
    if (m_bufferedLines.empty()) return;
    // The lines leave the buffer before writing, so a batch that fails is reported and not queued
    // again.
    auto taken = std::exchange(m_bufferedLines, {});
    m_bufferedLineCount = 0;
    for (const auto& [path, lines] : taken) {
        if (!lines.isEmpty()) write(lines, path);
    }
}

void AsyncLogFileWriter::write(const QStringList& lines, const QString& filePath) {
    // Lines arrive without terminators: "a" and "b" become "a\nb\n", ready for the next batch to
    // follow.
    const QByteArray payload = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    auto failure = tryWrite(payload, filePath);
    if (failure && failure->second == ENOENT) {
        // The folder went away while we run (a reset, the user): make it again once.
        m_preparedDirectories.remove(QFileInfo(filePath).path());
        failure = tryWrite(payload, filePath);
    }
    // The description contains the path, hence the redaction. Sending it to the logger instead
    // would queue an error line back into this writer.
    if (failure) m_diagnostic(QStringLiteral("failed to write support log: ") + LogPrivacyRedactor::redact(failure->first));
}

std::optional<std::pair<QString, int>> AsyncLogFileWriter::tryWrite(const QByteArray& payload, const QString& filePath) {
    const QString folder = QFileInfo(filePath).path();
    // Remembering prepared folders spares the mkdir and stat calls on later batches; write()
    // forgets the folder when it meets ENOENT.
    if (!m_preparedDirectories.contains(folder)) {
        if (const int error = makeFolders(folder)) {
            return std::pair{describe("could not create the folder", folder, error), error};
        }
        m_preparedDirectories.insert(folder);
    }
    const QByteArray native = QFile::encodeName(filePath);

    struct stat st {};
    if (::stat(native.constData(), &st) == 0) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        // With a limit of 5,242,880 and a file of 5,242,000 bytes, a batch of 880 still fits
        // exactly, while one of 900 rotates first.
        if (size + static_cast<std::uint64_t>(payload.size()) > maxLogFileSize) rotate(filePath);
    }

    // Tested after the rotation: a file that was moved away is now missing, so the batch takes the
    // new-file path below.
    if (::access(native.constData(), F_OK) == 0) {
        const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            return std::pair{describe("could not open", filePath, error), error};
        }
        const bool written = writeAll(fd, payload);
        // Saved before close(), which may overwrite errno. A write error takes precedence over a
        // close error.
        const int writeError = errno;
        if (::close(fd) != 0 && written) {
            const int error = errno;
            return std::pair{describe("could not close", filePath, error), error};
        }
        if (!written) return std::pair{describe("could not write to", filePath, writeError), writeError};
        return std::nullopt;
    }

    // A new file appears whole: written beside it, then renamed over the name.
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.") + QFileInfo(filePath).fileName()) + ".XXXXXX";
    // mkostemp fills in the X characters in place, so the buffer then holds the real name. Being
    // in the same folder keeps the rename within one file system.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return std::pair{describe("could not create", filePath, error), error};
    }
    const bool written = writeAll(fd, payload);
    int error = errno;
    const bool closed = ::close(fd) == 0;
    if (written && !closed) error = errno;
    // Short-circuiting renames only a fully written and closed file. `error` ends up with the
    // errno of the first step that failed, and the temporary file is removed.
    if (!written || !closed || ::rename(temporary.constData(), native.constData()) != 0) {
        if (written && closed) error = errno;
        ::unlink(temporary.constData());
        return std::pair{describe("could not create", filePath, error), error};
    }
    return std::nullopt;
}

// One older generation is kept: the previous companion is deleted before the current file takes
// its name.
void AsyncLogFileWriter::rotate(const QString& filePath) {
    const QByteArray companion = QFile::encodeName(rotationCompanionPath(filePath));
    ::unlink(companion.constData()); // failures ignored: the file is then appended to as it is
    ::rename(QFile::encodeName(filePath).constData(), companion.constData());
}

} // namespace glimmerdeck::LoggingConfig
