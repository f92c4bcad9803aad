// How well the real app finds real screens, asked through the real bridge. The screens come from
// tools/eval/make-screens (terminal text of this machine's packages, each with the text the terminal
// itself showed); the app indexes them in a home of its own, then each query drawn from that text is asked
// of the search tools and scored against the screenshots whose text holds it: recall at 1, 5 and 10 and
// the mean reciprocal rank per kind of query and tool, and for dates the precision, recall and F1 of the
// returned set. One table on standard output, after how much of the screens' text was recognised; before
// the app starts, the app's OCR service, its recogniser alone and Tesseract's own command-line program read
// the same files in the same run, for their word recall and speed side by side.
//
// With --recognition-only it stops after the recognition: the coverage lines and, by kind of screen, the
// word recall and precision and the share of phrases kept in order of both recognisers.
//
// Usage: glimmerdeck_search_eval [--recognition-only] SCREENS_FOLDER

#include "CommandLineRecognition.h"
#include "EvalQuery.h"
#include "FirstPassRecognition.h"
#include "EvalScreen.h"
#include "QueryScore.h"
#include "OCRServiceRun.h"
#include "RecognitionCoverage.h"
#include "assistant/MCPToolCallGate.h"
#include "core/CpuBudget.h"
#include "support/AppHome.h"
#include "support/AppProcess.h"
#include "support/AssistantSession.h"
#include "support/PrivateHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace glimmerdeck;
using namespace glimmerdeck::eval;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The recognised text of every screen by file name, as an assistant reads it: the screens' dates give
// their asset ids, a batch fetch of those their text. Three calls, within one connection's burst.
QHash<QString, QString> recognisedTexts(const test::AppHome& home, const test::AppProcess& app, const std::vector<Screen>& screens) {
    const auto [earliest, latest] = std::minmax_element(screens.begin(), screens.end(),
                                                        [](const Screen& a, const Screen& b) { return a.takenAt < b.takenAt; });
    test::AssistantSession session(home, app, 60s);
    session.initialize(60s);
    const std::string range = (earliest->takenAt.date().toString(Qt::ISODate) + QLatin1Char(',') +
                               latest->takenAt.date().toString(Qt::ISODate)).toStdString();
    const json dated = session.callTool("screenshots_fetch_by_date", {{"dateQuery", range}, {"limit", 500}}, 60s);
    std::vector<std::string> ids;
    for (const json& hit : dated.value("screenshots", json::array())) ids.push_back(hit.value("assetId", std::string()));
    QHash<QString, QString> texts;
    constexpr std::size_t kBatch = 20;
    for (std::size_t from = 0; from < ids.size(); from += kBatch) {
        const std::vector<std::string> batch(ids.begin() + std::ptrdiff_t(from), ids.begin() + std::ptrdiff_t(std::min(ids.size(), from + kBatch)));
        const json fetched = session.callTool("screenshots_batch_fetch", {{"assetIds", batch}, {"includeOCR", true}}, 60s);
        for (const json& item : fetched.value("items", json::array())) {
            const json shot = item.value("screenshot", json::object());
            if (shot.is_object() && shot.value("ocrText", json()).is_string())
                texts.insert(QString::fromStdString(shot.value("filename", std::string())),
                             QString::fromStdString(shot["ocrText"].get<std::string>()));
        }
    }
    return texts;
}

// `texts` by file path, keyed by file name instead.
QHash<QString, QString> byFileName(const QHash<QString, QString>& texts) {
    QHash<QString, QString> named;
    for (auto it = texts.begin(); it != texts.end(); ++it) named.insert(it.key().section(QLatin1Char('/'), -1), it.value());
    return named;
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Processor seconds the recogniser alone takes for the files, one recognition per core: each file
// decoded and read with a worker's own recogniser as the service's first pass reads it, no more.
double rawRecognitionCpuSeconds(const QStringList& paths, int parallel) {
    QThreadPool pool;
    pool.setMaxThreadCount(parallel);
    const double before = cpuSeconds(RUSAGE_SELF);
    QList<QFuture<void>> recognitions;
    for (const QString& path : paths)
        recognitions << QtConcurrent::run(&pool, [path] { (void)bench::recognizeFirstPass(QImage(path)); });
    for (QFuture<void>& recognition : recognitions) recognition.waitForFinished();
    return cpuSeconds(RUSAGE_SELF) - before;
}

void printCoverage(const char* reader, const RecognitionCoverage& read, double seconds) {
    std::printf("%-28s words of 4+ letters per screen: mean %.3f, median %.3f, lowest %.3f (%d screens, %d without text); %.1f s\n",
                reader, read.mean, read.median, read.lowest, read.screens, read.unanswered, seconds);
}

// The app's recogniser beside Tesseract's command-line program on the same files, one recognition per
// core for both.
void compareRecognition(const QString& screensFolder, const std::vector<Screen>& screens) {
    QStringList paths;
    for (const Screen& s : screens) paths << screensFolder + QLatin1Char('/') + s.fileName;
    const double ownBefore = cpuSeconds(RUSAGE_SELF);
    const bench::OCRServiceRun ours = bench::recognizeWithOCRService(paths);
    const double ownCpu = cpuSeconds(RUSAGE_SELF) - ownBefore;
    const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
    const CommandLineRecognition theirs = recognizeWithCommandLine(paths, CpuBudget::allowedCores());
    const double theirCpu = cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
    const double rawCpu = rawRecognitionCpuSeconds(paths, CpuBudget::allowedCores());
    const QHash<QString, QString> oursByName = byFileName(ours.texts);
    const QHash<QString, QString> theirsByName = byFileName(theirs.texts);
    std::printf("recognition of the %zu screens, %d at a time:\n", screens.size(), CpuBudget::allowedCores());
    printCoverage("  the app's OCR service", recognitionCoverage(screens, oursByName), ours.seconds);
    printCoverage("  tesseract command line", recognitionCoverage(screens, theirsByName), theirs.seconds);
    // The machine may be busy with other work, and the app's recognition runs below normal priority:
    // the processor time both took tells their speed on the same cores.
    std::printf("  processor time: the app's OCR service %.1f s, tesseract command line %.1f s: %.2f times its speed "
                "(wall time: %.2f times)\n",
                ownCpu, theirCpu, theirCpu / ownCpu, theirs.seconds / ours.seconds);
    std::printf("  raw recognition alone %.1f s: the service's throughput is %.2f of it; the recogniser alone reads at %.2f "
                "times the command line's speed\n",
                rawCpu, rawCpu / ownCpu, theirCpu / rawCpu);
    printQualityTable(qualityByKind(screens, {oursByName, theirsByName}, recognitionPhrases(screens)),
                      {QStringLiteral("the app's OCR service"), QStringLiteral("tesseract command line")});
    std::printf("\n");
}

int run(const QString& screensFolder, bool recognitionOnly) {
    QElapsedTimer clock;
    clock.start();
    const std::vector<Screen> screens = readScreens(screensFolder);
    compareRecognition(screensFolder, screens);
    if (recognitionOnly) return 0;
    std::vector<Query> queries = lexicalQueries(screens);
    // The app counts "14 days ago" from the same day.
    for (Query& q : dateQueries(screens, QDate::currentDate())) queries.push_back(std::move(q));

    QTemporaryDir folder;
    const test::AppHome home(folder.path(), {.screenshotCount = 0});
    for (const Screen& s : screens) {
        const QString to = home.screenshotsFolder() + QLatin1Char('/') + s.fileName;
        QFile copy(to);
        if (!QFile::copy(screensFolder + QLatin1Char('/') + s.fileName, to) || !copy.open(QIODevice::ReadWrite) ||
            !copy.setFileTime(s.takenAt, QFileDevice::FileModificationTime))
            throw std::runtime_error("cannot place " + to.toStdString());
    }

    test::AppProcess app(home);
    test::AssistantSession status(home, app, 120s);
    status.initialize(120s);
    const auto total = static_cast<long long>(screens.size());
    const std::optional<json> idle = test::pollStatusUntilIdle(status, total, 900s);
    if (!idle || !test::isIdleStatus(*idle, total)) {
        std::fprintf(stderr, "the app did not index the screens: %s\n", idle ? idle->dump().c_str() : "no status");
        return 1;
    }
    const double indexedSeconds = double(clock.elapsed()) / 1000;
    std::printf("%zu screens indexed after %.0f s; %zu queries\n", screens.size(), indexedSeconds, queries.size());
    const RecognitionCoverage read = recognitionCoverage(screens, recognisedTexts(home, app, screens));
    std::printf("recognised words of 4+ letters per screen: mean %.3f, median %.3f, lowest %.3f over %d screens (%d without text)\n",
                read.mean, read.median, read.lowest, read.screens, read.unanswered);

    // A fresh connection per burst of the server's rate limit, so that no query waits for it.
    const auto perConnection = std::size_t(assistant::MCPToolCallGate::Policy{}.bucketCapacity);
    std::map<std::pair<QString, std::string>, Score> scores;
    std::optional<test::AssistantSession> session;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const Query& q = queries[i];
        if (i % perConnection == 0) {
            session.emplace(home, app, 60s);
            session->initialize(60s);
        }
        Score& score = scores[{q.kind, q.tool}];
        std::vector<QString> files;
        try {
            files = answeredFiles(session->callTool(q.tool, q.arguments, 60s));
        } catch (const test::AssistantSessionError& error) {
            ++score.failed;
            std::fprintf(stderr, "%s %s: %s\n", q.tool.c_str(), q.arguments.dump().c_str(), error.what());
        }
        add(score, q, files);
        if (std::getenv("GLIMMERDECK_EVAL_VERBOSE"))
            std::fprintf(stderr, "%s %s -> %zu (first %s) expected %zu\n", q.tool.c_str(), q.arguments.dump().c_str(),
                         files.size(), files.empty() ? "-" : files.front().toUtf8().constData(), q.expected.size());
    }
    printTable(scores);
    std::printf("\nwhole run %.0f s\n", double(clock.elapsed()) / 1000);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The recognition compared in this process writes settings and logs as the app does: into a home
    // of its own, never the user's.
    const glimmerdeck::test::PrivateHome privateHome;
    if (!privateHome.isValid()) return 2;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    const bool recognitionOnly = argc == 3 && std::strcmp(argv[1], "--recognition-only") == 0;
    if (argc != 2 && !recognitionOnly) {
        std::fprintf(stderr, "usage: %s [--recognition-only] SCREENS_FOLDER\n", argv[0]);
        return 2;
    }
    try {
        return run(QString::fromLocal8Bit(argv[argc - 1]), recognitionOnly);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
