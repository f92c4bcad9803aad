/*
 * Feeds the paths to separate tesseract processes, keeping up to `parallel` of them alive, and
 * collects what each prints. The processes are waited for in the order they were started, so a
 * free place is filled only once the oldest has ended.
 */
#include "CommandLineRecognition.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <deque>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace glimmerdeck::eval {

CommandLineRecognition recognizeWithCommandLine(const QStringList& paths, int parallel) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    CommandLineRecognition run;
    QElapsedTimer timer;
    timer.start();
    std::deque<QString> waiting(paths.begin(), paths.end());
    std::vector<std::pair<QString, std::unique_ptr<QProcess>>> running;
    // `parallel` must be at least 1, as the wait below takes the front of a list that has to hold
    // a process.
    while (!waiting.empty() || !running.empty()) {
        while (!waiting.empty() && int(running.size()) < parallel) {
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(environment);
            process->start(QStringLiteral("tesseract"), {waiting.front(), QStringLiteral("stdout"), QStringLiteral("-l"),
                                                         QStringLiteral("eng")});
            if (!process->waitForStarted()) throw std::runtime_error("tesseract did not start (package tesseract-ocr)");
            running.emplace_back(std::move(waiting.front()), std::move(process));
            waiting.pop_front();
        }
        auto& [path, process] = running.front();
        // No time limit, where the default is 30 seconds. The result is ignored because it is also
        // false for a process that has already ended; the exit status decides.
        process->waitForFinished(-1);
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
            throw std::runtime_error("tesseract failed on " + path.toStdString());
        run.texts.insert(path, QString::fromUtf8(process->readAllStandardOutput()));
        // This ends the references `path` and `process`, so the text is stored first.
        running.erase(running.begin());
    }
    run.seconds = double(timer.nsecsElapsed()) * 1e-9;
    return run;
}

} // namespace glimmerdeck::eval
