#include "core/AsyncKit.h"
#include "sources/ClipboardFrame.h"
#include "sources/ClipboardPasteboardPoller.h"
#include "sources/ClipboardWorker.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "support/TimeAllowance.h"
#include "support/XvfbDisplay.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace glimmerdeck::sources {
namespace {

// Bounds that only end a test that has already failed; no assertion depends on them.
constexpr int kWorkerFailureBoundMs = 20000;

// True once the process has exited: no longer there, or a zombie its (new) parent has not collected.
bool hasExited(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray fields = stat.readAll();
    const qsizetype afterName = fields.lastIndexOf(')');
    return afterName < 0 || fields.mid(afterName + 2, 1) == "Z" || fields.mid(afterName + 2, 1) == "X";
}

bool isGoneAltogether(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The separate clipboard owner program.
class ClipboardOwner {
public:
    ClipboardOwner() {
        m_process.setProgram(QStringLiteral(GLIMMERDECK_CLIPBOARD_OWNER));
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
    }
    ~ClipboardOwner() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(kWorkerFailureBoundMs)) m_process.kill();
        m_process.waitForFinished();
    }
    // Returns the owner's next line, or an empty one when none comes.
    QByteArray nextLine() {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(kWorkerFailureBoundMs)) return {};
        }
        return m_process.readLine().trimmed();
    }
    // Copies the given (type, file) pairs and returns once a reader asked for their types.
    void copy(const QList<std::pair<QString, QString>>& items) {
        QByteArray line = "copy";
        for (const auto& [type, file] : items) line += ' ' + type.toLatin1() + ' ' + QFile::encodeName(file);
        m_process.write(line + '\n');
        ASSERT_EQ(nextLine(), "read");
    }

private:
    QProcess m_process;
};

class ClipboardWorkerTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        m_display = test::XvfbDisplay::start();
        if (!m_display) GTEST_SKIP() << test::XvfbDisplay::skipReason().toStdString();
        m_displayScope = std::make_unique<test::DisplayScope>(m_display->name());
    }
    void TearDown() override {
        m_displayScope.reset();
        m_display.reset();
        TempRootTest::TearDown();
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString file = path(name);
        test::writeBytes(file, bytes);
        return file;
    }

    // The next frame; the worker is terminated (ending the stream) when none comes within the bound.
    static std::optional<QByteArray> nextFrame(ClipboardPasteboardPoller& poller) {
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [&poller] { poller.terminate(); });
        bound.start(kWorkerFailureBoundMs);
        return blockingWait(poller.nextImage());
    }

    std::unique_ptr<test::XvfbDisplay> m_display;
    std::unique_ptr<test::DisplayScope> m_displayScope;
};

TEST(ClipboardWorkerReadTest, PngComesBeforeTiffAndMarkedOrOversizedContentsGiveNothing) {
    const QString png = QStringLiteral("image/png");
    const QString tiff = QStringLiteral("image/tiff");
    struct Case {
        QString name;
        QList<std::pair<QString, QByteArray>> contents;
        std::optional<QByteArray> image;
    };
    std::vector<Case> cases = {
        {QStringLiteral("PNG"), {{png, "png bytes"}}, QByteArray("png bytes")},
        {QStringLiteral("TIFF and PNG"), {{tiff, "tiff bytes"}, {png, "png bytes"}}, QByteArray("png bytes")},
        {QStringLiteral("TIFF"), {{tiff, "tiff bytes"}}, QByteArray("tiff bytes")},
        {QStringLiteral("text"), {{QStringLiteral("text/plain"), "words"}}, std::nullopt},
        {QStringLiteral("the cap"), {{png, QByteArray(qsizetype(ClipboardFrame::kMaxPayloadBytes), 'p')}},
         QByteArray(qsizetype(ClipboardFrame::kMaxPayloadBytes), 'p')},
        {QStringLiteral("over the cap"), {{png, QByteArray(qsizetype(ClipboardFrame::kMaxPayloadBytes) + 1, 'p')}},
         std::nullopt},
    };
    for (const QString& skipped : kSkippedPasteboardTypes) {
        cases.push_back({skipped, {{png, "png bytes"}, {skipped, "secret"}}, std::nullopt});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QMimeData contents;
        for (const auto& [type, bytes] : c.contents) contents.setData(type, bytes);
        EXPECT_TRUE(readPasteboardImage(&contents) == c.image);
    }
    EXPECT_EQ(readPasteboardImage(nullptr), std::nullopt);
}

TEST_F(ClipboardWorkerTest, WrongArgumentsOrAForeignParentEndTheWorkerAtOnceWithNothingSent) {
    const QString self = *ownExecutablePath();
    const QString worker = QString::fromLatin1(kClipboardWorkerSwitch);
    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
        QByteArray expectedOutput;
    };
    const Case cases[] = {
        {"no clipboard name", self, {worker}, ""},
        {"two arguments after the switch", self, {worker, QStringLiteral("CLIPBOARD"), QStringLiteral("extra")}, ""},
        // The shell is the worker's parent: it starts the worker as a child and reports its status.
        {"a parent that is another program",
         QStringLiteral("/bin/sh"),
         {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$1\" CLIPBOARD; echo status $?"), self, worker},
         "status 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(c.program, c.arguments);
        ASSERT_TRUE(process.waitForFinished(kWorkerFailureBoundMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(process.readAllStandardOutput(), c.expectedOutput);
    }
}

// Skipped types are checked on real clipboard contents in the table above: end to end, a skipped copy
// cannot be told from one the worker had no time to read.
TEST_F(ClipboardWorkerTest, EachCopiedImageIsSentOnceAndPNGIsPreferred) {
    const QByteArray first = test::pngBytes(test::twoToneImage(40, 20, Qt::red, Qt::blue));
    const QByteArray second = test::pngBytes(test::twoToneImage(40, 20, Qt::green, Qt::yellow));
    const QString firstFile = writeFile(QStringLiteral("first.png"), first);
    const QString secondFile = writeFile(QStringLiteral("second.png"), second);
    const QString tiffFile = path(QStringLiteral("second.tiff"));
    test::writeImage(test::twoToneImage(40, 20, Qt::cyan, Qt::magenta), tiffFile);
    const QString png = QStringLiteral("image/png");

    ClipboardPasteboardPoller poller(QString::fromLatin1(kGeneralPasteboardName));
    ClipboardOwner owner;
    ASSERT_EQ(owner.nextLine(), "ready");

    owner.copy({{png, firstFile}});
    EXPECT_EQ(nextFrame(poller), first);
    // The same image copied again is a new change.
    owner.copy({{png, firstFile}});
    EXPECT_EQ(nextFrame(poller), first);
    owner.copy({{QStringLiteral("image/tiff"), tiffFile}, {png, secondFile}});
    EXPECT_EQ(nextFrame(poller), second);

    poller.terminate();
    EXPECT_EQ(nextFrame(poller), std::nullopt);
}

TEST_F(ClipboardWorkerTest, AWorkerIsReapedWhenItsStreamEndsAndWhenItsPollerGoes) {
    pid_t ended = 0;
    {
        ClipboardPasteboardPoller poller(QString::fromLatin1(kGeneralPasteboardName));
        ended = poller.workerPid();
        poller.terminate();
        EXPECT_EQ(nextFrame(poller), std::nullopt);
        // Collected at the end of the stream, before the poller goes.
        EXPECT_TRUE(isGoneAltogether(ended));
    }
    pid_t dropped = 0;
    {
        // Never terminated: the poller kills it after its grace time.
        ClipboardPasteboardPoller poller(QString::fromLatin1(kGeneralPasteboardName));
        dropped = poller.workerPid();
        ClipboardOwner owner;
        ASSERT_EQ(owner.nextLine(), "ready");
    }
    EXPECT_TRUE(isGoneAltogether(dropped));
}

TEST_F(ClipboardWorkerTest, AWorkerWhoseParentIsKilledEndsWithinASecond) {
    QProcess parent;
    parent.setStandardErrorFile(QProcess::nullDevice());
    parent.start(*ownExecutablePath(), {QStringLiteral("--clipboard-worker-parent")});
    ASSERT_TRUE(parent.waitForReadyRead(kWorkerFailureBoundMs));
    const pid_t worker = pid_t(parent.readLine().trimmed().toInt());
    ASSERT_GT(worker, 0);
    {
        // The probe is read only by a worker that is polling, past its parent check.
        ClipboardOwner owner;
        ASSERT_EQ(owner.nextLine(), "ready");
    }
    ASSERT_FALSE(hasExited(worker));

    parent.kill();
    ASSERT_TRUE(parent.waitForFinished(kWorkerFailureBoundMs));
    const QDeadlineTimer deadline(test::timeAllowance(std::chrono::seconds(1)).count());
    while (!hasExited(worker) && !deadline.hasExpired()) QThread::msleep(10);
    EXPECT_TRUE(hasExited(worker));
}

} // namespace
} // namespace glimmerdeck::sources
