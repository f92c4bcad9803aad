// A clipboard owner for the clipboard worker's tests: a separate program that copies what it is told
// on the X display in DISPLAY and tells when another client has read a copy.
//
// It first copies a probe text, again every 100 ms, until a reader asks for the probe's types, and
// then writes "ready": a worker that reads the probe is polling, so every later copy is a change it
// sees. Then, for each line "copy <type> <file> [<type> <file> ...]" on standard input, it copies
// those types (each with its file's bytes) and writes "read" once a reader has asked for their types.
// It ends at the end of standard input.

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// Reports the first time a reader asks which types it offers (Qt asks it while answering another
// client's request for the clipboard's types or data).
class WatchedMimeData final : public QMimeData {
public:
    explicit WatchedMimeData(std::function<void()> onFirstRead) : m_onFirstRead(std::move(onFirstRead)) {}

    QStringList formats() const override {
        if (m_onFirstRead) std::exchange(m_onFirstRead, nullptr)();
        return QMimeData::formats();
    }

private:
    mutable std::function<void()> m_onFirstRead;
};

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();

    bool ready = false;
    int probe = 0;
    QTimer probing;
    probing.setInterval(100);
    const auto copyProbe = [&] {
        auto* data = new WatchedMimeData([&] {
            if (!std::exchange(ready, true)) say("ready");
        });
        data->setText(QStringLiteral("probe %1").arg(++probe));
        clipboard->setMimeData(data);
    };
    QObject::connect(&probing, &QTimer::timeout, &app, [&] {
        if (ready) {
            probing.stop();
        } else {
            copyProbe();
        }
    });
    copyProbe();
    probing.start();

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, got);
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = pending.left(end).split(' ');
            pending.remove(0, end + 1);
            if (words.value(0) != "copy") continue;
            auto* data = new WatchedMimeData([] { say("read"); });
            for (qsizetype i = 1; i + 1 < words.size(); i += 2) {
                QFile file(QFile::decodeName(words[i + 1]));
                if (!file.open(QIODevice::ReadOnly)) return QCoreApplication::exit(1);
                data->setData(QString::fromLatin1(words[i]), file.readAll());
            }
            clipboard->setMimeData(data);
        }
    });
    return QGuiApplication::exec();
}
