/*
 * Tests a log writer that buffers lines on its own thread and appends them to their files in
 * batches, using real files under a temporary root and a virtual clock in place of real waiting. A
 * batch goes out 250 ms after its first line, at the 64th buffered line, on an explicit flush or
 * when the writer is destroyed. The tests hand over lines, wait for the writer's thread to catch
 * up, move the clock and then read the files. Rotation at a size limit and write failures are
 * covered as well, the latter through messages collected in the fixture.
 */
#include "logging/AsyncLogFileWriter.h"

#include "core/VirtualClock.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <mutex>

namespace glimmerdeck {
namespace {

using LoggingConfig::AsyncLogFileWriter;
using namespace std::chrono_literals;

class AsyncLogFileWriterTest : public test::TempRootTest {
protected:
    // The callback can run on the writer's thread, hence the lock. It captures the fixture, so a
    // writer must not outlive it; the tests keep theirs in a local variable, which is gone before
    // the fixture is.
    std::unique_ptr<AsyncLogFileWriter> make(std::uint64_t maxSize = AsyncLogFileWriter::kSharedMaxLogFileSize) {
        return std::make_unique<AsyncLogFileWriter>(maxSize, clock, [this](const QString& message) {
            std::lock_guard lock(mutex);
            diagnostics.append(message);
        });
    }
    // Lets the writer's thread run everything handed to it so far.
    static void settle(AsyncLogFileWriter& writer) { writer.runAndWait([] {}); }
    // Moving the clock only makes a flush due. The wait afterwards lets the writer's thread carry
    // it out, so a test can read the files straight away.
    void advance(AsyncLogFileWriter& writer, std::chrono::milliseconds by) {
        clock->advance(by);
        settle(writer);
    }
    // The marker for a file that can't be opened keeps it distinct from an empty one, so a
    // comparison with empty content fails when the file is missing.
    static QByteArray read(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Returns void because the ASSERT macros need it. A failed ASSERT leaves just this helper, and
    // the calling test carries on. An existing file is truncated first.
    static void fill(const QString& file, qint64 size, char c = 'x') {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(size, c)), size);
    }
    // Empties the list as it reads it, so a second call returns only messages that came in
    // between.
    QStringList takeDiagnostics() {
        std::lock_guard lock(mutex);
        return std::exchange(diagnostics, {});
    }

    // Shared with the writer, whose timers show up in sleeperCount(): one while a flush is
    // pending, none otherwise.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::mutex mutex;
    QStringList diagnostics;
};

TEST_F(AsyncLogFileWriterTest, LinesWithinTheDelayArriveTogether250msAfterTheFirst) {
    auto writer = make();
    const QString file = path(QStringLiteral("logs/a.log"));
    for (int i = 0; i < 10; ++i) {
        writer->enqueue(QStringLiteral("line %1").arg(i), file);
        // The line has to be taken in before the clock moves. Otherwise the first line could arm
        // its timer at a later time and the 249 ms check would mean nothing.
        settle(*writer);
        if (i < 9) advance(*writer, 10ms); // the tenth line comes 90 ms after the first
    }
    advance(*writer, 159ms); // 249 ms after the first line
    EXPECT_FALSE(QFile::exists(file));
    // 90 + 159 + 1 = 250 ms after the first line. Had later lines restarted the delay, the flush
    // would be due at 340 ms and the file would still be missing.
    advance(*writer, 1ms);
    QByteArray expected;
    for (int i = 0; i < 10; ++i) expected += "line " + QByteArray::number(i) + "\n";
    EXPECT_EQ(read(file), expected);
    EXPECT_EQ(clock->sleeperCount(), 0u);
    EXPECT_TRUE(takeDiagnostics().isEmpty());
}

TEST_F(AsyncLogFileWriterTest, SteadyStreamIsWrittenEvery250msFromTheFirstLineOfEachBatch) {
    auto writer = make();
    const QString file = path(QStringLiteral("s.log"));
    QList<QByteArray> snapshots;
    for (int i = 0; i < 8; ++i) { // a line every 100 ms: t = 0, 100, ..., 700
        writer->enqueue(QString::number(i), file);
        settle(*writer);
        advance(*writer, 100ms);
        // Snapshot i is taken at (i + 1) * 100 ms, so snapshots[2] shows the file at 300 ms, just
        // after the flush due at 250. A file that doesn't exist yet counts as empty.
        snapshots.append(QFile::exists(file) ? read(file) : QByteArray());
    }
    // t=0 arms a flush for 250 (lines 0-2), t=300 arms 550 (lines 3-5), t=600 arms 850.
    EXPECT_EQ(snapshots[1], QByteArray());
    EXPECT_EQ(snapshots[2], QByteArray("0\n1\n2\n"));
    EXPECT_EQ(snapshots[4], QByteArray("0\n1\n2\n"));
    EXPECT_EQ(snapshots[5], QByteArray("0\n1\n2\n3\n4\n5\n"));
    EXPECT_EQ(snapshots[7], QByteArray("0\n1\n2\n3\n4\n5\n"));
    advance(*writer, 100ms);
    EXPECT_EQ(read(file), QByteArray("0\n1\n2\n3\n4\n5\n6\n7\n"));
}

TEST_F(AsyncLogFileWriterTest, The64thLineOverAllFilesFlushesAtOnceAndCancelsTheTimer) {
    auto writer = make();
    const QString a = path(QStringLiteral("a.log")), b = path(QStringLiteral("b.log"));
    // Even numbers go to a (0 to 62, 32 lines), odd ones to b (1 to 61, 31 lines). Neither file
    // comes near 64 alone, so the limit must count them together.
    for (int i = 0; i < 63; ++i) writer->enqueue(QStringLiteral("a%1").arg(i), i % 2 ? b : a);
    settle(*writer);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(clock->sleeperCount(), 1u);
    // The clock hasn't moved, so only the line count can cause this write. "last" becomes the 32nd
    // line of b.
    writer->enqueue(QStringLiteral("last"), b);
    settle(*writer);
    EXPECT_EQ(clock->sleeperCount(), 0u);
    EXPECT_EQ(read(a).count('\n'), 32);
    EXPECT_EQ(read(b).count('\n'), 32);
    EXPECT_TRUE(read(b).endsWith("a59\na61\nlast\n"));
    EXPECT_TRUE(read(a).endsWith("a60\na62\n"));
}

TEST_F(AsyncLogFileWriterTest, EachFileReceivesOnlyItsOwnLinesInOrder) {
    auto writer = make();
    const QString a = path(QStringLiteral("one/a.log")), b = path(QStringLiteral("two/b.log"));
    writer->enqueue(QStringLiteral("a1"), a);
    writer->enqueue(QStringLiteral("b1"), b);
    writer->enqueue(QStringLiteral("a2 with ünïcode"), a);
    // A line break inside a message is written unchanged, and one terminator follows the whole
    // message.
    writer->enqueue(QStringLiteral("b2\nsecond row"), b);
    settle(*writer);
    advance(*writer, 250ms);
    EXPECT_EQ(read(a), QByteArray("a1\na2 with ünïcode\n"));
    EXPECT_EQ(read(b), QByteArray("b1\nb2\nsecond row\n"));
}

// The size before the write and the size of the write decide together whether the file is moved
// aside first.
struct RotationCase {
    const char* name;
    qint64 existingSize;  // -1: no file yet
    int payloadBytes;     // including the terminator
    bool rotates;
};

void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class Rotation : public AsyncLogFileWriterTest, public ::testing::WithParamInterface<RotationCase> {};

// The shared writer's real limit, on real files.
TEST_P(Rotation, RotatesOnlyPastTheLimit) {
    const auto& c = GetParam();
    auto writer = make();
    const QString file = path(QStringLiteral("glimmerdeck-support-2026-01-05.log"));
    const QString companion = path(QStringLiteral("glimmerdeck-support-2026-01-05.1.log"));
    fill(companion, 7, 'o'); // an older companion, replaced by a rotation
    if (c.existingSize >= 0) fill(file, c.existingSize);
    // One byte less than payloadBytes, because the writer adds the newline.
    const QString line(c.payloadBytes - 1, QLatin1Char('n'));
    writer->enqueue(line, file);
    writer->flushNowAndWait();
    if (c.rotates) {
        // The companion now has exactly the old file's size, so its seven earlier bytes were
        // replaced and not appended to. The new file holds just the latest payload.
        EXPECT_EQ(QFileInfo(companion).size(), c.existingSize);
        EXPECT_EQ(QFileInfo(file).size(), c.payloadBytes);
    } else {
        EXPECT_EQ(read(companion), QByteArray("ooooooo"));
        // max turns the -1 of a missing file into 0 bytes.
        EXPECT_EQ(QFileInfo(file).size(), std::max<qint64>(c.existingSize, 0) + c.payloadBytes);
    }
}

// The limit is inclusive: 5'241'880 + 1'000 = 5'242'880 still fits, and one byte more rotates.
// With no file there is nothing to move aside, so a first batch of 5'300'000 bytes is written
// whole despite being over the limit.
INSTANTIATE_TEST_SUITE_P(Table, Rotation,
                         ::testing::Values(RotationCase{"overTheLimit", 5'242'000, 1'000, true},
                                           RotationCase{"exactlyTheLimit", 5'241'880, 1'000, false},
                                           RotationCase{"oneByteOver", 5'241'881, 1'000, true},
                                           RotationCase{"firstBatchLargerThanTheLimit", -1, 5'300'000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The 8 bytes present plus "ab" and its newline make 11, past the limit of 10. Just the last
// extension is replaced, so trace.v2.txt becomes trace.v2.1.log, and a name without an extension
// simply gains .1.log.
TEST_F(AsyncLogFileWriterTest, OtherExtensionRotatesToTheBaseNamePlusDotOneLog) {
    auto writer = make(10);
    const QString file = path(QStringLiteral("trace.v2.txt"));
    fill(file, 8);
    writer->enqueue(QStringLiteral("ab"), file);
    writer->flushNowAndWait();
    EXPECT_EQ(QFileInfo(path(QStringLiteral("trace.v2.1.log"))).size(), 8);
    EXPECT_EQ(read(file), QByteArray("ab\n"));
    EXPECT_EQ(LoggingConfig::rotationCompanionPath(QStringLiteral("/l/plain")), QStringLiteral("/l/plain.1.log"));
}

TEST_F(AsyncLogFileWriterTest, FolderThatCannotBeCreatedLosesEachBatchWithOneDiagnostic) {
    auto writer = make();
    fill(path(QStringLiteral("blocker")), 1); // a file where the folder should be
    const QString file = path(QStringLiteral("blocker/sub/x.log"));
    writer->enqueue(QStringLiteral("one"), file);
    // Shares a batch with "one", so the first flush gives a single message for both lines. "three"
    // fails in a batch of its own and gives the second.
    writer->enqueue(QStringLiteral("two"), file);
    writer->flushNowAndWait();
    writer->enqueue(QStringLiteral("three"), file);
    writer->flushNowAndWait();
    const QStringList messages = takeDiagnostics();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("failed to write support log: "))) << messages[0].toStdString();
    // The folder's path is redacted (the test root lives under /tmp).
    EXPECT_TRUE(messages[0].contains(QStringLiteral("[LOCAL_PATH]"))) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains(root())) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("Not a directory"))) << messages[0].toStdString();
    // Logging goes on elsewhere.
    writer->enqueue(QStringLiteral("fine"), path(QStringLiteral("ok.log")));
    writer->flushNowAndWait();
    EXPECT_EQ(read(path(QStringLiteral("ok.log"))), QByteArray("fine\n"));
}

// The folder has to be checked again for later batches. A writer that remembered having created
// it, or kept the old file open, would lose "after".
TEST_F(AsyncLogFileWriterTest, RemovedFolderIsCreatedAgain) {
    auto writer = make();
    const QString file = path(QStringLiteral("Logs/Glimmerdeck/s.log"));
    writer->enqueue(QStringLiteral("before"), file);
    writer->flushNowAndWait();
    ASSERT_EQ(read(file), QByteArray("before\n"));
    ASSERT_TRUE(QDir(path(QStringLiteral("Logs"))).removeRecursively());
    writer->enqueue(QStringLiteral("after"), file);
    writer->flushNowAndWait();
    EXPECT_EQ(read(file), QByteArray("after\n"));
    EXPECT_TRUE(takeDiagnostics().isEmpty());
}

TEST_F(AsyncLogFileWriterTest, FlushNowWithAnEmptyBufferOnlyCancelsThePendingFlush) {
    auto writer = make();
    writer->flushNowAndWait();
    EXPECT_EQ(clock->sleeperCount(), 0u);
    const QString file = path(QStringLiteral("f.log"));
    writer->enqueue(QStringLiteral("x"), file);
    settle(*writer);
    EXPECT_EQ(clock->sleeperCount(), 1u);
    // Both calls run on the writer's thread. The first writes "x" and cancels the timer; the
    // second finds an empty buffer and must not write the line again.
    writer->runAndWait([&] {
        writer->flushNow();
        writer->flushNow();
    });
    EXPECT_EQ(clock->sleeperCount(), 0u);
    EXPECT_EQ(read(file), QByteArray("x\n"));
    // Well past the 250 ms at which the cancelled flush was due; a timer left alive could show up
    // here as a second write.
    advance(*writer, 1s);
    EXPECT_EQ(read(file), QByteArray("x\n"));
}

TEST_F(AsyncLogFileWriterTest, DestroyingTheWriterWritesEverythingBuffered) {
    auto writer = make();
    writer->enqueue(QStringLiteral("x"), path(QStringLiteral("g.log")));
    // Makes sure the first line is buffered with its timer armed. The two lines after it are
    // deliberately not waited for, so the destructor meets both kinds.
    settle(*writer);
    ASSERT_EQ(clock->sleeperCount(), 1u);
    // Lines still on their way to the writer's thread count as well, in every file.
    writer->enqueue(QStringLiteral("y"), path(QStringLiteral("g.log")));
    writer->enqueue(QStringLiteral("quitting"), path(QStringLiteral("h/other.log")));
    writer.reset();
    EXPECT_EQ(clock->sleeperCount(), 0u);
    EXPECT_EQ(read(path(QStringLiteral("g.log"))), QByteArray("x\ny\n"));
    EXPECT_EQ(read(path(QStringLiteral("h/other.log"))), QByteArray("quitting\n"));
    EXPECT_TRUE(takeDiagnostics().isEmpty());
}

} // namespace
} // namespace glimmerdeck
