#include "sources/ClipboardWorker.h"

#include "sources/ClipboardFrame.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace glimmerdeck::sources {

namespace {

constexpr std::chrono::milliseconds kPollInterval{350};

std::optional<QByteArray> resolvedPath(const QByteArray& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.constData(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return QByteArray(resolved.get());
}

// Qt's X11 platform aborts when it cannot connect; the worker ends quietly instead.
bool displayReachable() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

} // namespace

bool runClipboardWorkerIfRequested(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], kClipboardWorkerSwitch) != 0) return false;
    const pid_t parent = ::getppid();
    if (argc == 3 && isParentSameExecutable(parent)) pollPasteboard(QString::fromLocal8Bit(argv[2]), parent, argv[0]);
    return true;
}

bool isParentSameExecutable(pid_t pid) {
    if (pid < 2) return false;
    const std::optional<QByteArray> own = resolvedPath("/proc/self/exe");
    const std::optional<QByteArray> parent = resolvedPath("/proc/" + QByteArray::number(pid) + "/exe");
    return own && parent && *own == *parent;
}

std::optional<QString> ownExecutablePath() {
    const std::optional<QByteArray> own = resolvedPath("/proc/self/exe");
    if (!own) return std::nullopt;
    return QFile::decodeName(*own);
}

void pollPasteboard(const QString& pasteboardName, pid_t parent, char* programPath) {
    // Ends with the app even when the app is killed; the parent may have gone before this took hold.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) return;
    if (pasteboardName != QLatin1String(kGeneralPasteboardName)) return;
    // A reader that went away makes a write fail instead of killing the worker.
    ::signal(SIGPIPE, SIG_IGN);
    // Under Wayland the clipboard is read through XWayland.
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (!displayReachable()) return;

    int qtArgc = 1;
    char* qtArgv[] = {programPath, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    QClipboard* clipboard = QGuiApplication::clipboard();
    quint64 changeCount = 0;
    QObject::connect(clipboard, &QClipboard::dataChanged, &app, [&changeCount] { ++changeCount; });
    // What is on the clipboard at start is never sent; only later changes are.
    quint64 lastSeen = changeCount;

    QTimer poll;
    poll.setInterval(kPollInterval);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (::getppid() != parent) {
            QCoreApplication::quit();
            return;
        }
        const quint64 current = changeCount;
        if (current != lastSeen) {
            const std::optional<QByteArray> image = readPasteboardImage(clipboard->mimeData(QClipboard::Clipboard));
            // Bytes read while the clipboard changed again are dropped; the next tick reads the newer contents.
            if (image && changeCount == current && !ClipboardFrame::write(STDOUT_FILENO, *image)) {
                QCoreApplication::quit();
                return;
            }
        }
        lastSeen = current;
    });
    poll.start();
    QGuiApplication::exec();
}

std::optional<QByteArray> readPasteboardImage(const QMimeData* contents) {
    if (!contents) return std::nullopt;
    const QStringList types = contents->formats();
    for (const QString& skipped : kSkippedPasteboardTypes) {
        if (types.contains(skipped)) return std::nullopt;
    }
    QByteArray image;
    for (const char* type : {"image/png", "image/tiff"}) {
        if (types.contains(QLatin1String(type))) image = contents->data(QString::fromLatin1(type));
        if (!image.isEmpty()) break;
    }
    if (image.isEmpty() || image.size() > qsizetype(ClipboardFrame::kMaxPayloadBytes)) return std::nullopt;
    return image;
}

} // namespace glimmerdeck::sources
