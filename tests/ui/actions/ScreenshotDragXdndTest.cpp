/*
 * Carries out a whole drag between two processes on a virtual X display, so that the file list
 * really travels through the X server. The test starts its own executable twice in the child
 * modes, moves the pointer through XTEST, and follows both children by the lines they print. Both
 * windows must have reported "ready" before the pointer moves, or the press could miss the source.
 * Where no virtual display can be started, the test is skipped.
 */
#include "ui/actions/ScreenshotDragXdndChildMode.h"

#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "support/XvfbDisplay.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace glimmerdeck::ui::test {
namespace {

// The pointer of the test display, moved and pressed through XTEST as a person would.
class ScreenshotDragXdndPointer {
public:
    // xcb_connect() does not return null on failure but a connection in an error state, which is
    // what isConnected() looks at.
    explicit ScreenshotDragXdndPointer(const QByteArray& display) : m_connection(xcb_connect(display.constData(), nullptr)) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~ScreenshotDragXdndPointer() { xcb_disconnect(m_connection); }
    ScreenshotDragXdndPointer(const ScreenshotDragXdndPointer&) = delete;
    ScreenshotDragXdndPointer& operator=(const ScreenshotDragXdndPointer&) = delete;

    bool isConnected() const { return !xcb_connection_has_error(m_connection); }
    void moveTo(int x, int y) {
        // The detail value 0 makes this an absolute move, and with the root window given, x and y
        // are screen coordinates.
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, std::int16_t(x), std::int16_t(y), 0);
        sync();
    }
    void press() {
        // A button event carries no position of its own here: it happens wherever the pointer is,
        // so moveTo() has to come first.
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    void release() {
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

private:
    // Asking for a reply flushes the queued requests and waits until the server has handled them,
    // which keeps moves and presses in order. The reply is allocated by xcb and has to be freed
    // here; freeing null after a failed request is harmless.
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

// One end of the drag: this executable in a child mode, its output read line by line.
class ScreenshotDragXdndChild {
public:
    ScreenshotDragXdndChild(const QString& display, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The parent's environment is kept, and just the display and the Qt platform are replaced.
        // It must be set before start() to take effect.
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(environment);
        // Error output goes straight to the test's own, so warnings from a child do not mix with
        // the lines parsed here.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), arguments);
    }
    // A failed ASSERT leaves the test early with the child still running. Killing it and waiting
    // keeps the process from outliving the test.
    ~ScreenshotDragXdndChild() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished();
    }
    // The first line starting with `prefix`, waited for when none came yet; empty when none comes.
    QByteArray waitFor(const QByteArray& prefix) {
        // Waiting for one prefix also consumes the lines that come before it, so those already
        // read are searched first. That is how "url " can be found after "asked".
        for (const QByteArray& line : m_lines)
            if (line.startsWith(prefix)) return line;
        QByteArray found;
        glimmerdeck::test::waitUntil([&] {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                m_lines.append(line);
                // The first match is kept while the loop goes on storing whatever else has
                // arrived.
                if (found.isEmpty() && line.startsWith(prefix)) found = line;
            }
            // A child that has exited will print nothing new, so the wait ends without running to
            // its time limit.
            return !found.isEmpty() || m_process.state() == QProcess::NotRunning;
        });
        return found;
    }
    const QList<QByteArray>& lines() const { return m_lines; }

private:
    QProcess m_process;
    QList<QByteArray> m_lines;
};

class ScreenshotDragXdndTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        xvfb = glimmerdeck::test::XvfbDisplay::start();
        // Skipping in SetUp keeps the test body from running, so it can use the display without
        // checking the pointer.
        if (!xvfb) GTEST_SKIP() << glimmerdeck::test::XvfbDisplay::skipReason().toStdString();
    }
    std::unique_ptr<glimmerdeck::test::XvfbDisplay> xvfb;
};

TEST_F(ScreenshotDragXdndTest, AnotherApplicationGetsTheExportedFileThroughTheDisplayOnlyWhenItAsks) {
    const QString file = path(QStringLiteral("Shots/Receipt.png"));
    QDir().mkpath(QFileInfo(file).path());
    const QByteArray png = glimmerdeck::test::pngBytes(glimmerdeck::test::twoToneImage(64, 48));
    glimmerdeck::test::writeBytes(file, png);
    const QString exportRoot = path(QStringLiteral("run/Glimmerdeck-DragExports"));
    const auto exported = [&] { return QDir(exportRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };

    ScreenshotDragXdndChild receiver(xvfb->name(), {QString::fromLatin1(screenshotDropReceiverMode)});
    ScreenshotDragXdndChild source(xvfb->name(), {QString::fromLatin1(screenshotDragSourceMode), file, exportRoot});
    ASSERT_FALSE(receiver.waitFor("ready").isEmpty());
    ASSERT_FALSE(source.waitFor("ready").isEmpty());
    ScreenshotDragXdndPointer pointer(xvfb->name().toLocal8Bit());
    ASSERT_TRUE(pointer.isConnected());

    // Press on the source and start the drag there: nothing is exported yet.
    pointer.moveTo(100, 100);
    pointer.press();
    // The steps of 4 pass the drag threshold but stay inside the source window, which ends at x
    // 199, so the receiver has not seen the drag yet.
    for (int x = 104; x <= 180; x += 4) pointer.moveTo(x, 100);
    EXPECT_TRUE(exported().isEmpty()) << "nothing is exported before a receiver asks";

    // Carry it over to the receiver, which asks for the files through the display.
    for (int x = 184; x <= 400; x += 4) pointer.moveTo(x, 100);
    // Each round waits first and then nudges the pointer between x 401 and 402, so that every
    // nudge is a real move. A receiver whose first request came back empty gets up to five more
    // chances to ask.
    for (int step = 0; step < 5 && receiver.waitFor("asked").isEmpty(); ++step) pointer.moveTo(400 + step % 2 + 1, 101);
    const QByteArray received = receiver.waitFor("url ");
    ASSERT_FALSE(received.isEmpty()) << receiver.lines().join('\n').toStdString();
    const QList<QByteArray> fields = received.split(' ');
    // The fields are the word "url", the URL, the size and the hash. Spaces in the URL are
    // percent-encoded, so splitting at spaces is unambiguous.
    ASSERT_EQ(fields.size(), 4);
    const QString delivered = QUrl::fromEncoded(fields[1]).toLocalFile();
    EXPECT_EQ(QFileInfo(delivered).fileName(), QStringLiteral("Receipt.png"));
    EXPECT_EQ(QFileInfo(QFileInfo(delivered).path()).path(), exportRoot);
    EXPECT_EQ(fields[2], QByteArray::number(png.size()));
    EXPECT_EQ(fields[3], QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(exported().size(), 1);

    // Whether the drop lands depends on the receiver's answer to the last move reaching the source in
    // time, which is the display's business; the drag ends either way, with the one export.
    pointer.release();
    EXPECT_FALSE(source.waitFor("dropped ").isEmpty());
    EXPECT_EQ(exported().size(), 1) << "one export per drag";
    QFile library(file);
    ASSERT_TRUE(library.open(QIODevice::ReadOnly));
    EXPECT_EQ(library.readAll(), png) << "the library's file is never changed";
}

} // namespace
} // namespace glimmerdeck::ui::test
