/*
 * Runs the worker program inside the test process, from its command line to its reply, with
 * loaders that return a fake model or throw. Some tests call runVisualWorker and inspect the
 * response object; others go through visualWorkerMain, which writes a line to a descriptor and
 * returns an exit status, and read that line back with the app's parser. The fixture supplies a
 * workspace with one JPEG and a request file that names it twice. Thread names, pipes and
 * descriptors are the real ones of the system, so the tests need Linux and its /proc.
 */
#include "FakeVisualModel.h"
#include "WorkerTestFiles.h"

#include "core/CpuBudget.h"
#include "core/LowOCRVisualWorkerRequest.h"
#include "descriptions/ParseWorkerOutput.h"
#include "engines/inference/InferenceError.h"
#include "support/TempRoot.h"
#include "worker/RunVisualWorker.h"
#include "worker/VisualWorkerMain.h"
#include "worker/WorkerError.h"
#include "worker/WriteWorkerResponse.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace glimmerdeck::worker {
namespace {

using inference::VisualGenerationResponse;
using inference::VisualModelLoader;
using test::FakeTurn;
using test::FakeVisualModelRunner;
using Result = LowOCRVisualWorkerResponse::Result;

// Each directory under /proc/self/task is one thread of this process, and its comm file holds the
// thread's name followed by a line break, which is trimmed.
QStringList threadNames() {
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // A thread can end between the listing and this open; it is then skipped.
        if (comm.open(QIODevice::ReadOnly)) names.push_back(QString::fromUtf8(comm.readAll().trimmed()));
    }
    return names;
}

class RunVisualWorkerTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        m_workspace = test::makeWorkspace(paths());
        m_jpeg = test::writeJPEG(m_workspace);
    }

    // A request for two images of the workspace.
    QString writeRequest(std::optional<qint32> parentProcessID = std::nullopt) const {
        // Both items may share one file because the tests tell them apart by id and prompt.
        const QList<LowOCRVisualWorkerRequest::Item> items = {{QStringLiteral("one"), m_jpeg, QStringLiteral("first")},
                                                  {QStringLiteral("two"), m_jpeg, QStringLiteral("second")}};
        return test::writeRequest(m_workspace, test::requestJSON(items, parentProcessID));
    }

    // Runs the program in-process with its reply going to a file; returns the status and the reply bytes.
    std::pair<int, QByteArray> runMain(const QStringList& arguments, const VisualModelLoader& loader) const {
        // The path is the same on every call, so the file is truncated on opening and a second run
        // in one test would replace the first reply.
        const QString replyPath = path(QStringLiteral("reply"));
        const int fd = ::open(QFile::encodeName(replyPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        // The status is kept until the descriptor is closed and the file read back, so a caller
        // can check a reply even when the run reports failure.
        const int status = visualWorkerMain(arguments, loader, fd);
        ::close(fd);
        QFile reply(replyPath);
        EXPECT_TRUE(reply.open(QIODevice::ReadOnly));
        return {status, reply.readAll()};
    }

    QString m_workspace;
    QString m_jpeg;
};

TEST_F(RunVisualWorkerTest, AModelThatDoesNotLoadFailsTheBatchWithOneAnonymousResult) {
    const QString request = writeRequest();
    std::filesystem::path loadedModel, loadedProjector;
    // The loader notes its paths before it throws, which lets the test check them although no
    // model ever exists.
    const VisualModelLoader loader = [&](const std::filesystem::path& model, const std::filesystem::path& projector,
                                         int) -> std::unique_ptr<inference::VisualModelRunner> {
        loadedModel = model;
        loadedProjector = projector;
        throw inference::InferenceError(QStringLiteral("The projector does not fit the model"));
    };

    const auto [status, reply] = runMain({QStringLiteral("worker"), request}, loader);

    EXPECT_EQ(loadedModel, std::filesystem::path("/nonexistent/Models/model.gguf"));
    EXPECT_EQ(loadedProjector, std::filesystem::path("/nonexistent/Models/projector.gguf"));
    // A model that does not load is still a delivered answer: the status is 0 and the failure
    // travels in the reply as fatalError.
    EXPECT_EQ(status, 0);
    const auto read = descriptions::parseWorkerOutput(reply);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fatalError, QStringLiteral("modelLoad"));
    // The one result has an empty id because the failure belongs to the batch and not to either of
    // its two items.
    EXPECT_EQ(read->results,
              (QList<Result>{{QString(), std::nullopt, QStringLiteral("The projector does not fit the model")}}));
    EXPECT_TRUE(QFileInfo(m_workspace).isDir()) << "the worker leaves the workspace to the app";
}

TEST_F(RunVisualWorkerTest, TheModelRunsOnTheThreadsTheCommandLineGives) {
    const QString request = writeRequest();
    const int cores = CpuBudget::allowedCores();
    // Being optional, this separates a loader that was not called from one called with 0, which is
    // a valid value in the first row below.
    std::optional<int> loadedOn;
    const VisualModelLoader loader = [&](const auto&, const auto&, int threads) {
        loadedOn = threads;
        return std::make_unique<FakeVisualModelRunner>();
    };
    const auto arguments = [&](const QStringList& options) {
        return QStringList{QStringLiteral("worker"), request} + options;
    };

    // The last row asks for one thread more than the allowed cores and gets the cores: with 8
    // cores, "9" becomes 8. Taking the count from CpuBudget keeps the row right on any machine.
    const struct {
        const char* name;
        QStringList options;
        int threads;
    } accepted[] = {
        {"no --threads: every core", {}, 0},
        {"one thread", {QStringLiteral("--threads"), QStringLiteral("1")}, 1},
        {"among other arguments",
         {QStringLiteral("--other"), QStringLiteral("--threads"), QStringLiteral("1"), QStringLiteral("more")}, 1},
        {"more than the cores: the cores", {QStringLiteral("--threads"), QString::number(cores + 1)}, cores},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.name);
        // Without the reset, a value left by the previous row could hide a loader that was not
        // called.
        loadedOn.reset();
        const LowOCRVisualWorkerResponse response = runVisualWorker(arguments(c.options), loader);
        EXPECT_EQ(loadedOn, c.threads);
        EXPECT_EQ(response.fatalError, std::nullopt);
        EXPECT_EQ(response.results.size(), 2);
    }

    const QString flag = QStringLiteral("--threads");
    // Each entry must be refused as a whole. Signs, spaces, trailing letters, an empty or absent
    // value, a number too large for an int and a non-ASCII digit are all errors, and a valid first
    // --threads does not excuse a bad second one.
    const QList<QStringList> refused = {
        {flag, QStringLiteral("0")},  {flag, QStringLiteral("-2")},          {flag, QStringLiteral("+2")},
        {flag, QStringLiteral(" 2")}, {flag, QStringLiteral("2x")},          {flag, QString()},
        {flag},                       {flag, QStringLiteral("99999999999")}, {flag, QStringLiteral("\u0663")},
        {flag, QStringLiteral("1"), flag, QStringLiteral("none")},
    };
    for (const QStringList& options : refused) {
        SCOPED_TRACE(qPrintable(options.join(QLatin1Char('|'))));
        loadedOn.reset();
        try {
            runVisualWorker(arguments(options), loader);
            ADD_FAILURE() << "accepted";
        } catch (const WorkerError& error) {
            EXPECT_EQ(error, WorkerError(WorkerError::Case::invalidThreadCount));
        }
        // The loader must not have run: a bad thread count has to be found before the costly
        // loading step.
        EXPECT_EQ(loadedOn, std::nullopt);
    }
}

TEST_F(RunVisualWorkerTest, TheAppsProcessIsWatchedOnANamedThreadOnlyWhileTheBatchRuns) {
    for (const bool withParent : {true, false}) {
        SCOPED_TRACE(withParent);
        // The test names its own process as the parent. That process is sure to be alive, so the
        // watch has no reason to act while the batch runs.
        const QString request = writeRequest(withParent ? std::optional<qint32>(::getpid()) : std::nullopt);
        std::vector<bool> watchedWhileDescribing;
        const VisualModelLoader loader = [&](const auto&, const auto&, int) {
            return std::make_unique<FakeVisualModelRunner>([&](const FakeTurn& turn) {
                // The script runs in the middle of a generation, which makes it the place to see
                // whether the watch thread exists during the batch.
                watchedWhileDescribing.push_back(threadNames().contains(QStringLiteral("parent-watch")));
                return FakeVisualModelRunner::describePromptAndSize(turn);
            });
        };

        const LowOCRVisualWorkerResponse response = runVisualWorker({QStringLiteral("worker"), request}, loader);

        EXPECT_EQ(response.fatalError, std::nullopt);
        ASSERT_EQ(response.results.size(), 2);
        // Two items give two observations, both true with a parent id and both false without one.
        EXPECT_EQ(watchedWhileDescribing, std::vector<bool>(2, withParent));
        // The thread must be gone once the call returns, not merely told to stop, or this check
        // would fail now and then.
        EXPECT_FALSE(threadNames().contains(QStringLiteral("parent-watch")));
        EXPECT_TRUE(QFileInfo::exists(request)) << "a cancelled watch removes nothing";
    }
}

TEST_F(RunVisualWorkerTest, AReplyLargerThanTheAppReadsBecomesAWorkerFailure) {
    const QString request = writeRequest();
    // Two descriptions of 400 000 characters: their Base64 line is over 1 MiB.
    const VisualModelLoader loader = [](const auto&, const auto&, int) {
        return std::make_unique<FakeVisualModelRunner>([](const FakeTurn&) {
            // Two texts of 400 000 bytes make at least 800 000 bytes of JSON, and Base64 turns
            // those into about 1 066 668, past the limit of 1 048 576.
            return std::vector<VisualGenerationResponse>{test::chunk(QString(400000, QLatin1Char('w')))};
        });
    };

    const auto [status, reply] = runMain({QStringLiteral("worker"), request}, loader);

    EXPECT_EQ(status, 1);
    // One line break means that nothing of the oversized reply was written before the short
    // failure line took its place.
    EXPECT_EQ(reply.count('\n'), 1);
    EXPECT_LT(reply.size(), 1024);
    const auto read = descriptions::parseWorkerOutput(reply);
    ASSERT_TRUE(read);
    // The kind is "worker" here, unlike the "modelLoad" of a model that fails to load, and the
    // status is 1.
    EXPECT_EQ(read->fatalError, QStringLiteral("worker"));
    ASSERT_EQ(read->results.size(), 1);
    EXPECT_EQ(read->results[0].id, QString());
    EXPECT_EQ(read->results[0].rawDescription, std::nullopt);
    EXPECT_TRUE(read->results[0].error.value_or(QString()).contains(QStringLiteral("larger than the 1048576 bytes")))
        << read->results[0].error.value_or(QString()).toStdString();
}

TEST_F(RunVisualWorkerTest, TheReplyGoesOutWholeOrTheStatusSaysItDidNot) {
    // Far more than a pipe holds, so the line leaves in several writes while the reader drains it.
    const LowOCRVisualWorkerResponse response{
        {{QStringLiteral("a"), QString(600000, QLatin1Char('x')), std::nullopt}}, std::nullopt};
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    QByteArray received;
    // The reader has to run at the same time as the writer: once the pipe is full, a blocking
    // write waits until someone reads.
    std::thread reader([&] {
        char buffer[4096];
        // read returns 0 only when the write end is closed and the pipe is drained, so the loop
        // collects the whole line, in whatever pieces it arrives.
        for (ssize_t count; (count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, count);
    });
    const bool written = writeWorkerResponse(response, pipeFds[1]);
    ::close(pipeFds[1]);
    // The write end is closed before this join; in the other order the reader would wait for an
    // end of input that does not come.
    reader.join();
    ::close(pipeFds[0]);
    EXPECT_TRUE(written);
    EXPECT_EQ(received, encodeWorkerReplyLine(response));

    // A descriptor that takes nothing: the batch's reply is lost, and the status must not say success.
    const QString request = writeRequest();
    // The request file is simply a file at hand. Opened for reading only, its descriptor is valid
    // but makes every write fail.
    const int readOnly = ::open(QFile::encodeName(request).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    EXPECT_FALSE(writeWorkerResponse(response, readOnly));
    const VisualModelLoader loader = [](const auto&, const auto&, int) {
        return std::make_unique<FakeVisualModelRunner>();
    };
    // The batch itself succeeds here, so the 1 can only come from the reply that could not be
    // written.
    EXPECT_EQ(visualWorkerMain({QStringLiteral("worker"), request}, loader, readOnly), 1);
    ::close(readOnly);
}

} // namespace
} // namespace glimmerdeck::worker
