/*
 * Provides the two ends of a drag as separate processes, one window that starts it and one that
 * receives it. Each entry point creates the application, then its window, and runs the event loop
 * until the drag has ended or a drop has arrived. Progress goes to standard output line by line,
 * and the parent process steers by those lines, so their wording and order must stay in step with
 * the test that reads them.
 */
#include "ui/actions/ScreenshotDragXdndChildMode.h"

#include "core/SystemClock.h"
#include "ui/actions/ScreenshotDragMimeData.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace glimmerdeck::ui::test {

namespace {

void dragChildSay(const QByteArray& line) {
    // Standard output into a pipe is normally buffered in blocks. Without the flush the line could
    // stay in this process while the parent waits for it.
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// Says "ready" at its first paint, which comes once the server has mapped and exposed it.
class ScreenshotDragChildWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        if (m_announced) return;
        m_announced = true;
        dragChildSay("ready");
    }

private:
    bool m_announced = false;
};

class ScreenshotDragSourceWindow final : public ScreenshotDragChildWindow {
public:
    ScreenshotDragSourceWindow(QString file, QString exportRoot) : m_file(std::move(file)), m_exportRoot(std::move(exportRoot)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override { m_pressedAt = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        // exec() below runs an event loop of its own, so further moves can arrive during the drag.
        // The flag keeps them from starting a second one.
        if (m_started || !(event->buttons() & Qt::LeftButton)) return;
        // Small movements do not count as a drag. With a start distance of 10 and a press at x
        // 100, moves to 104 and 108 are ignored and 112 starts it.
        if ((event->position().toPoint() - m_pressedAt).manhattanLength() < QApplication::startDragDistance()) return;
        m_started = true;
        auto* drag = new QDrag(this);
        // The QDrag takes ownership of the mime data, so neither is deleted here.
        drag->setMimeData(new ScreenshotDragMimeData({{m_file, QFileInfo(m_file).fileName()}},
                                                     ScreenshotDragExportFolder(m_exportRoot),
                                                     std::make_shared<SystemClock>()));
        // Blocks until the drag ends, and the receiver's requests for data are answered meanwhile.
        // The number printed next is 1 for a copy and 0 when nothing took the drop.
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        dragChildSay("dropped " + QByteArray::number(int(action)));
        QApplication::exit(0);
    }

private:
    const QString m_file;
    const QString m_exportRoot;
    QPoint m_pressedAt;
    bool m_started = false;
};

class ScreenshotDropReceiverWindow final : public ScreenshotDragChildWindow {
public:
    ScreenshotDropReceiverWindow() { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        // Qt sends move events only to a widget that accepted the enter event, so without this the
        // URLs would not be asked for.
        if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    }
    // Asks for the data as the drag first moves over it, as a receiver that looks before it takes.
    void dragMoveEvent(QDragMoveEvent* event) override {
        event->acceptProposedAction();
        if (m_asked) return;
        // A busy display can let the conversion come back empty: the next move asks again.
        const QList<QUrl> urls = event->mimeData()->urls();
        if (urls.isEmpty()) return;
        m_asked = true;
        for (const QUrl& url : urls) {
            QFile file(url.toLocalFile());
            // An unreadable file is still reported, with size 0 and the hash of empty input, so
            // the parent sees a mismatch instead of a missing line.
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            dragChildSay("url " + url.toEncoded() + ' ' + QByteArray::number(bytes.size()) + ' ' +
                         QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        }
        dragChildSay("asked");
    }
    void dropEvent(QDropEvent* event) override {
        event->acceptProposedAction();
        dragChildSay("done");
        QApplication::exit(0);
    }

private:
    bool m_asked = false;
};

int runDragChildWindow(QWidget& window, QPoint at) {
    // The position is set before the window is shown, as the parent aims the pointer at fixed
    // coordinates. The source covers x 0 to 199 and the receiver 300 to 499.
    window.setGeometry(QRect(at, QSize(200, 200)));
    window.show();
    return QApplication::exec();
}

} // namespace

int runScreenshotDragSource(int argc, char** argv) {
    QApplication app(argc, argv);
    // argv[1] holds the mode, so the file and the export root follow at 2 and 3, and the caller
    // has to supply both.
    ScreenshotDragSourceWindow window(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    return runDragChildWindow(window, QPoint(0, 0));
}

int runScreenshotDropReceiver(int argc, char** argv) {
    QApplication app(argc, argv);
    ScreenshotDropReceiverWindow window;
    return runDragChildWindow(window, QPoint(300, 0));
}

} // namespace glimmerdeck::ui::test
