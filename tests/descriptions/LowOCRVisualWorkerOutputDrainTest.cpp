#include "descriptions/LowOCRVisualWorkerOutputDrain.h"

#include "support/EventLoopWait.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace glimmerdeck::descriptions {
namespace {

struct PipeEnds {
    int read = -1;
    int write = -1;
    PipeEnds() {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read = ends[0];
        write = ends[1];
    }
};

void writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        ASSERT_GT(count, 0);
        done += count;
    }
}

// How many threads of this process carry the drain's name.
int drainThreadCount() {
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == LowOCRVisualWorkerOutputDrain::threadName) {
            ++count;
        }
    }
    return count;
}

TEST(LowOCRVisualWorkerOutputDrain, KeepsTheOutputAndSeesItsEnd) {
    PipeEnds pipe;
    LowOCRVisualWorkerOutputDrain drain(pipe.read);
    writeAll(pipe.write, "first line\n");
    writeAll(pipe.write, "second");
    ::close(pipe.write);
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return drain.reachedEndOfFile(); }));
    EXPECT_EQ(drain.storage(), "first line\nsecond");
    EXPECT_EQ(drain.totalBytesRead(), 17);
    EXPECT_FALSE(drain.exceededLimit());
}

TEST(LowOCRVisualWorkerOutputDrain, KeepsAtMostTheLimitButReadsToTheEnd) {
    constexpr qsizetype limit = LowOCRVisualWorkerOutputDrain::storageLimit;
    for (const qsizetype size : {limit, limit + 1, 3 * limit + 7}) {
        SCOPED_TRACE(size);
        PipeEnds pipe;
        LowOCRVisualWorkerOutputDrain drain(pipe.read);
        QByteArray bytes(size, 'x');
        bytes[0] = 'a';
        // A writer thread: a pipe holds far less than this, so only a reading drain lets it finish.
        std::thread writer([&] {
            writeAll(pipe.write, bytes);
            ::close(pipe.write);
        });
        writer.join();
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return drain.reachedEndOfFile(); }));
        EXPECT_EQ(drain.totalBytesRead(), size);
        EXPECT_EQ(drain.storage(), bytes.left(limit));
        EXPECT_EQ(drain.exceededLimit(), size > limit);
    }
}

TEST(LowOCRVisualWorkerOutputDrain, GoesAwayWhileAWriterStillHoldsThePipe) {
    PipeEnds pipe;
    {
        LowOCRVisualWorkerOutputDrain drain(pipe.read);
        EXPECT_EQ(drainThreadCount(), 1);
        writeAll(pipe.write, "partial");
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return drain.totalBytesRead() == 7; }));
        EXPECT_FALSE(drain.reachedEndOfFile());
    }
    // The thread was joined and the read end closed: the writer now sees a broken pipe.
    EXPECT_EQ(drainThreadCount(), 0);
    pollfd writer{pipe.write, POLLOUT, 0};
    ASSERT_EQ(::poll(&writer, 1, 0), 1);
    EXPECT_TRUE(writer.revents & POLLERR);
    ::close(pipe.write);
}

} // namespace
} // namespace glimmerdeck::descriptions
