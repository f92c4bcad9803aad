/*
 * Runs the worker programs as child processes and checks what a caller can observe: exit code,
 * reply line, diagnostics and what is left on disk. Tests lay out a workspace and a request with
 * the shared helpers, run a program to its end with a time bound, and parse the captured output
 * into a reply. Where the order of worker steps matters, the program with the fake model is used,
 * as it prints a line when that model loads. FIFOs without a writer stand for files that must not
 * be opened, or that must block the worker, so a wrong read shows up as a timeout.
 */
#include "WorkerTestFiles.h"

#include "core/VisualWorkerWorkspace.h"
#include "descriptions/ParseWorkerOutput.h"
#include "descriptions/WorkerJPEG.h"
#include "engines/inference/TinyVisualGguf.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace glimmerdeck::worker {
namespace {

using Result = LowOCRVisualWorkerResponse::Result;
using Json = nlohmann::ordered_json;

// Both program paths come from macros that the build defines as string literals.
const QString kRealWorker = QStringLiteral(GLIMMERDECK_VISUAL_WORKER);
const QString kFakeModelWorker = QStringLiteral(GLIMMERDECK_FAKE_MODEL_WORKER);
// Compared in full with the error of a refused request, so the worker's wording and this text have
// to change together.
const QString kNotAWorkspace = QStringLiteral("The worker request is not inside a Glimmerdeck worker workspace");
// Milliseconds. A worker that hangs on a FIFO costs a test this long before it fails.
constexpr int kBoundMs = 10000;
// The real runtime runs below normal priority, as batch work does: on a machine busy with other tests
// it gets a small share of the cores, so its bound only guards against a hang.
constexpr int kModelBoundMs = 60000;

// What is left of a worker after it ended. exitCode stays outside the 0 and 1 that the tests
// expect when a signal ended the worker, which includes the kill after the bound.
struct WorkerRun {
    bool finished = false; // within the bound; a worker still running then was killed
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    // The marker is looked for on standard error, because standard output is reserved for the
    // reply. The tests ask this only of runs of kFakeModelWorker.
    bool loadedModel() const { return err.contains("fake visual model loaded"); }
    // Parses the captured output anew on each call. It is empty when the output holds no reply, so
    // tests assert on it before they look inside.
    std::optional<LowOCRVisualWorkerResponse> reply() const { return descriptions::parseWorkerOutput(out); }
};

// Blocks until the program ends or boundMs has passed, then collects both output channels.
// `inChild` runs in the child between fork and exec, so it may only do what is allowed there:
// plain system calls, with no allocation and no locks.
WorkerRun runWorker(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                    const std::function<void()>& inChild = {}, int boundMs = kBoundMs) {
    QProcess process;
    process.setProcessEnvironment(environment);
    // Has to be set before start(), which is where the child is forked.
    if (inChild) process.setChildProcessModifier(inChild);
    process.start(program, arguments);
    WorkerRun run;
    // Also false when the program could not be started, so tests check `finished` before they
    // trust the exit code.
    run.finished = process.waitForFinished(boundMs);
    if (!run.finished) {
        process.kill();
        // Reaps the killed child. Only after this wait does exitStatus() report the crash that the
        // next line turns into -1.
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// A fatal assertion needs a function that returns void, and it leaves only this function: the
// calling test carries on, marked as failed. mkfifo fails if the path already exists.
void makeFifo(const QString& path) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << std::strerror(errno);
}

class WorkerProcessTest : public glimmerdeck::test::TempRootTest {
protected:
    // The workers inherit this process's environment by default and find the private temporary
    // folder through it. The folder stored here must be the one they find, or even a good request
    // would be refused.
    void SetUp() override {
        TempRootTest::SetUp();
        m_tempRoot = paths().privateTempDir();
    }

    // Joins the text without cleaning it, so "..", links and odd spellings reach the worker
    // exactly as a case wrote them.
    QString inTemp(const QString& relative) const { return m_tempRoot + QLatin1Char('/') + relative; }

    // A workspace with one image and a request for it.
    QString workspaceWithRequest() const {
        // The image is a real JPEG but the model paths lead nowhere, so a real worker that accepts
        // this request gets as far as loading the model and stops there.
        const QString workspace = test::makeWorkspace(paths());
        test::writeRequest(workspace, test::requestJSON({{QStringLiteral("a"), test::writeJPEG(workspace),
                                                          QStringLiteral("Describe")}}));
        return workspace;
    }

    // A workspace whose request is a FIFO without a writer: a worker that opened it would hang there.
    QString workspaceWithUnreadableRequest(const QString& name,
                                           const QString& requestName = QStringLiteral("request.json")) const {
        // `name` may contain a slash to nest one workspace in another. The caller creates the
        // outer one first.
        const QString workspace = inTemp(name);
        VisualWorkerWorkspace::create(workspace);
        makeFifo(workspace + QLatin1Char('/') + requestName);
        return workspace;
    }

    QString m_tempRoot;
};

// Each case breaks one rule about where a request may lie. Most refused cases point at a FIFO, so
// a worker that opens the request before checking its place hangs and fails on `finished`. The two
// cases that reach the good workspace through a link have a readable request, and there the reply
// alone shows the refusal.
TEST_F(WorkerProcessTest, OnlyARequestDirectlyInAPrivateWorkspaceIsRead) {
    const QString good = workspaceWithRequest();
    const QString goodName = QFileInfo(good).fileName();
    // Exists only so that "side/../" can be resolved on disk.
    ASSERT_TRUE(QDir().mkdir(inTemp(QStringLiteral("side"))));
    // Nothing follows the prefix here, and the name is still a valid workspace name.
    const QString bare = inTemp(QStringLiteral("Glimmerdeck-Visual-Worker-"));
    VisualWorkerWorkspace::create(bare);
    test::writeRequest(bare, test::requestJSON({{QStringLiteral("a"), test::writeJPEG(bare), QStringLiteral("D")}}));

    // The file really is called "Request.json", so the refusal comes from its name and not from a
    // missing file.
    const QString caseName = workspaceWithUnreadableRequest(QStringLiteral("Glimmerdeck-Visual-Worker-CASE"),
                                                            QStringLiteral("Request.json"));
    const QString outer = inTemp(QStringLiteral("Glimmerdeck-Visual-Worker-OUTER"));
    VisualWorkerWorkspace::create(outer);
    workspaceWithUnreadableRequest(QStringLiteral("Glimmerdeck-Visual-Worker-OUTER/Glimmerdeck-Visual-Worker-INNER"));
    const QString linkTarget = workspaceWithUnreadableRequest(QStringLiteral("Glimmerdeck-Visual-Worker-TARGET"));
    // The link has a valid name in the right folder and leads to a proper private workspace. Being
    // a link is all that is wrong with it.
    ASSERT_TRUE(QFile::link(linkTarget, inTemp(QStringLiteral("Glimmerdeck-Visual-Worker-LINK"))));
    const QString open = workspaceWithUnreadableRequest(QStringLiteral("Glimmerdeck-Visual-Worker-OPEN"));
    // Widens the mode after creation, so that the permissions are the only difference from a good
    // workspace.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    // The private temporary folder named through a link: by a linked parent, and as the folder itself.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("run")), path(QStringLiteral("alias"))));
    // In "run2" the folder "glimmerdeck" is itself a link to the real one. With XDG_RUNTIME_DIR
    // set to "run2", that link becomes the worker's own private temporary folder, and the request
    // path matches it by text.
    ASSERT_TRUE(QDir().mkdir(path(QStringLiteral("run2"))));
    ASSERT_TRUE(QFile::link(m_tempRoot, path(QStringLiteral("run2/glimmerdeck"))));
    QProcessEnvironment linkedRuntime = QProcessEnvironment::systemEnvironment();
    linkedRuntime.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run2")));

    // `environment` comes last and has a default, so only the case that needs another runtime
    // folder names one.
    const struct {
        const char* name;
        QString request;
        bool accepted;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    } cases[] = {
        {"the workspace request", good + QStringLiteral("/request.json"), true},
        {"reached through ..", inTemp(QStringLiteral("side/../") + goodName + QStringLiteral("/request.json")), true},
        {"the bare prefix", bare + QStringLiteral("/request.json"), true},
        {"the name in another case", caseName + QStringLiteral("/Request.json"), false},
        {"nested one level deeper",
         inTemp(QStringLiteral("Glimmerdeck-Visual-Worker-OUTER/Glimmerdeck-Visual-Worker-INNER/request.json")), false},
        {"a linked workspace", inTemp(QStringLiteral("Glimmerdeck-Visual-Worker-LINK/request.json")), false},
        {"a workspace others may enter", open + QStringLiteral("/request.json"), false},
        {"the temporary folder by a linked parent",
         path(QStringLiteral("alias/glimmerdeck/")) + goodName + QStringLiteral("/request.json"), false},
        {"a temporary folder that is a link",
         path(QStringLiteral("run2/glimmerdeck/")) + goodName + QStringLiteral("/request.json"), false, linkedRuntime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkerRun run = runWorker(kRealWorker, {c.request}, c.environment);
        ASSERT_TRUE(run.finished) << "the worker read a request it should have refused";
        const auto reply = run.reply();
        ASSERT_TRUE(reply) << run.out.toStdString();
        if (c.accepted) {
            // Read and decoded; the model files it names do not exist.
            EXPECT_EQ(run.exitCode, 0);
            // A model that fails to load is an answer, not a failure of the program: the exit code
            // is 0 and the reply says "modelLoad". A refused request gives exit code 1 and
            // "worker".
            EXPECT_EQ(reply->fatalError, QStringLiteral("modelLoad"));
            ASSERT_EQ(reply->results.size(), 1);
            // The failure belongs to the whole batch, so its single result has an empty id,
            // although the request's item is called "a".
            EXPECT_EQ(reply->results[0].id, QString());
            EXPECT_FALSE(reply->results[0].error.value_or(QString()).isEmpty());
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(*reply, (LowOCRVisualWorkerResponse{{{QString(), std::nullopt, kNotAWorkspace}},
                                                          QStringLiteral("worker")}));
        }
    }
}

// Runs one batch in many variations. The image in the middle is missing, which shows that a failed
// item neither stops the batch nor shifts the results after it. Several cases reuse the same
// request and images, which works only because a run that ends with a reply leaves the workspace
// in place.
TEST_F(WorkerProcessTest, TheProgramAnswersEveryBatchAsTheContractSays) {
    const QString workspace = test::makeWorkspace(paths());
    const QString first = test::writeJPEG(workspace);
    const QString second = test::writeJPEG(workspace);
    // The fake model answers with the prompt and the size of the JPEG it was given. The prompt
    // "First" with a file of 900 bytes would give "First (900 bytes)", so a match proves that each
    // image was paired with its own prompt.
    const qsizetype jpegSize = QFileInfo(first).size();
    const QString missing = workspace + QStringLiteral("/gone.jpg");
    const Json items = test::requestJSON({{QStringLiteral("x"), first, QStringLiteral("First")},
                                          {QStringLiteral("y"), missing, QStringLiteral("Gone")},
                                          {QStringLiteral("z"), second, QStringLiteral("Second")}});
    const QString request = test::writeRequest(workspace, items);
    // One result per item, in request order, each with either a description or an error.
    const QList<Result> described = {
        {QStringLiteral("x"), QStringLiteral("First (%1 bytes)").arg(jpegSize), std::nullopt},
        {QStringLiteral("y"), std::nullopt,
         QStringLiteral("The file \u201cgone.jpg\u201d could not be read: No such file or directory")},
        {QStringLiteral("z"), QStringLiteral("Second (%1 bytes)").arg(QFileInfo(second).size()), std::nullopt},
    };
    // Every changed request gets a fresh workspace, so it passes the check of its place and leaves
    // the shared request untouched.
    const auto requestIn = [&](const QByteArray& content) {
        const QString other = test::makeWorkspace(paths());
        glimmerdeck::test::writeBytes(other + QStringLiteral("/request.json"), content);
        return other + QStringLiteral("/request.json");
    };
    // Edits a copy of the good request, so a case differs from it in just the field it changes.
    // The images still lie in the first workspace: the rule about the folder applies to the
    // request, not to the images it names.
    const auto withChange = [&](const auto& change) {
        Json json = items;
        change(json);
        return requestIn(QByteArray::fromStdString(json.dump()));
    };
    const QString folderAsRequest = test::makeWorkspace(paths()) + QStringLiteral("/request.json");
    // A folder named "request.json" has the right path, so it gets past the workspace check and
    // fails only when it is read.
    ASSERT_TRUE(QDir().mkdir(folderAsRequest));

    // `error` is compared as a prefix because some messages go on with details, such as those of
    // the JSON library after its exception name.
    const struct {
        const char* name;
        QStringList arguments;
        int exitCode;
        std::optional<QString> fatalError;
        std::optional<QList<Result>> results; // exact; else one anonymous Result whose error starts with `error`
        QString error;
        bool loadsModel;
    } cases[] = {
        {"no argument", {}, 1, QStringLiteral("worker"), std::nullopt,
         QStringLiteral("A worker request path was not supplied"), false},
        {"a batch without parentProcessID runs to the end", {request}, 0, std::nullopt, described, {}, true},
        {"parentProcessID null", {withChange([](Json& json) { json["parentProcessID"] = nullptr; })}, 0, std::nullopt,
         described, {}, true},
        // No process can be watched by that id: the batch runs without a watch, as the app's deadline still holds.
        {"a parentProcessID that names no process", {withChange([](Json& json) { json["parentProcessID"] = 0; })}, 0,
         std::nullopt, described, {}, true},
        {"further arguments are ignored", {request, QStringLiteral("--second"), QStringLiteral("third")}, 0,
         std::nullopt, described, {}, true},
        {"a thread count", {request, QStringLiteral("--threads"), QStringLiteral("1")}, 0, std::nullopt, described, {},
         true},
        {"a thread count that is no positive number", {request, QStringLiteral("--threads"), QStringLiteral("0")}, 1,
         QStringLiteral("worker"), std::nullopt,
         QStringLiteral("The worker's --threads value is not a positive whole number"), false},
        {"no items", {withChange([](Json& json) { json["items"] = Json::array(); })}, 1, QStringLiteral("worker"),
         std::nullopt, QStringLiteral("The worker request did not contain any images"), false},
        {"not JSON", {requestIn(R"({"modelPath": "/m.gguf", )")}, 1, QStringLiteral("worker"), std::nullopt,
         QStringLiteral("The data is not valid JSON"), false},
        {"a field of the wrong type", {withChange([](Json& json) { json["maximumOutputTokens"] = "many"; })}, 1,
         QStringLiteral("worker"), std::nullopt, QStringLiteral("[json.exception.type_error"), false},
        {"a missing field", {withChange([](Json& json) { json.erase("systemPrompt"); })}, 1,
         QStringLiteral("worker"), std::nullopt, QStringLiteral("[json.exception.out_of_range"), false},
        {"a request that cannot be read", {folderAsRequest}, 1, QStringLiteral("worker"), std::nullopt,
         QStringLiteral("The file \u201crequest.json\u201d could not be read: Is a directory"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkerRun run = runWorker(kFakeModelWorker, c.arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Where loadsModel is false, this shows that the fault was found before any time was spent
        // on the model.
        EXPECT_EQ(run.loadedModel(), c.loadsModel);
        EXPECT_EQ(run.out.count('\n'), 1) << "one reply line and nothing else";
        const auto reply = run.reply();
        ASSERT_TRUE(reply) << run.out.toStdString();
        EXPECT_EQ(reply->fatalError, c.fatalError);
        if (c.results) {
            EXPECT_EQ(reply->results, *c.results);
        } else {
            ASSERT_EQ(reply->results.size(), 1);
            EXPECT_EQ(reply->results[0].id, QString());
            EXPECT_EQ(reply->results[0].rawDescription, std::nullopt);
            const QString error = reply->results[0].error.value_or(QString());
            // A missing error becomes an empty string, which cannot start with the expected text
            // and so fails here.
            EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
        }
    }
}

// Here the model files exist but hold nonsense, unlike the missing files of the other tests. The
// reply must look the same: one result without an id, and exit code 0.
TEST_F(WorkerProcessTest, AModelThatCannotBeLoadedIsReportedInTheReply) {
    const QString workspace = test::makeWorkspace(paths());
    const QString model = workspace + QStringLiteral("/model.gguf");
    const QString projector = workspace + QStringLiteral("/projector.gguf");
    // Begins with the four magic bytes of a GGUF file and goes on as plain text, 2700 bytes in
    // all, so a look at the magic alone would let it through.
    glimmerdeck::test::writeBytes(model, QByteArray("GGUF but not really a model").repeated(100));
    glimmerdeck::test::writeBytes(projector, QByteArray(4096, '\x7f'));
    Json request = test::requestJSON({{QStringLiteral("a"), test::writeJPEG(workspace), QStringLiteral("Describe")}});
    // Replaces the nonexistent paths that requestJSON fills in.
    request["modelPath"] = model.toStdString();
    request["projectorPath"] = projector.toStdString();

    const WorkerRun run = runWorker(kRealWorker, {test::writeRequest(workspace, request)});

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    const auto reply = run.reply();
    ASSERT_TRUE(reply) << run.out.toStdString();
    EXPECT_EQ(reply->fatalError, QStringLiteral("modelLoad"));
    ASSERT_EQ(reply->results.size(), 1);
    EXPECT_EQ(reply->results[0].id, QString());
    EXPECT_EQ(reply->results[0].rawDescription, std::nullopt);
    EXPECT_EQ(reply->results[0].error, QStringLiteral("The vision-language model could not be loaded."));
}

// The real runtime on a generated model: every image described in request order, a missing one failing
// alone. The worker runs on one core with one thread: below normal priority on cores shared with other
// tests, threads that meet at every step of the graph would wait on each other for minutes.
TEST_F(WorkerProcessTest, DescribesEachImageOfABatchWithAGeneratedModel) {
    const QString workspace = test::makeWorkspace(paths());
    const std::string model = path(QStringLiteral("model.gguf")).toStdString();
    const std::string projector = path(QStringLiteral("projector.gguf")).toStdString();
    inference::writeLfm2VisualTextModel(model, inference::Lfm2VisualShape::tiny(), 3);
    inference::writeLfm2VisualProjector(projector, inference::Lfm2VisualShape::tiny(), 3);
    // Both screenshots are 512 wide and at most 512 high, so their long side equals the
    // modelInputMaxLongSide of the request. A failed encoding is reported with EXPECT, because a
    // lambda that returns a value cannot use ASSERT.
    auto writeScreenshot = [&](int height) {
        const auto jpeg = descriptions::encodeWorkerJPEG(glimmerdeck::test::twoToneImage(512, height));
        EXPECT_TRUE(jpeg);
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString file = workspace + QLatin1Char('/') + name + QStringLiteral(".jpg");
        glimmerdeck::test::writeBytes(file, jpeg.value_or(QByteArray()));
        return file;
    };
    Json request = test::requestJSON({{QStringLiteral("first"), writeScreenshot(384), QStringLiteral("Describe")},
                                      {QStringLiteral("missing"), workspace + QStringLiteral("/absent.jpg"),
                                       QStringLiteral("Describe")},
                                      {QStringLiteral("last"), writeScreenshot(512), QStringLiteral("Describe")}});
    request["modelPath"] = model;
    request["projectorPath"] = projector;
    // Lowers the 96 tokens that requestJSON asks for, to keep the generation short.
    request["maximumOutputTokens"] = 16;

    cpu_set_t allowed;
    // The core has to be picked from those this process may use, since core 0 may be closed to it,
    // for example in a container.
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the lowest permitted core and stops. With cores 2 and 3 permitted, the loop passes 0
    // and 1, sets 2, and ends because the count is then 1.
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&one) < 1; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &one);

    // The affinity is set in the forked child, so the test process keeps its own cores, and the
    // setting survives the exec of the worker. `one` is captured by value and is ready before the
    // fork.
    const WorkerRun run = runWorker(kRealWorker,
                                    {test::writeRequest(workspace, request), QStringLiteral("--threads"),
                                     QStringLiteral("1")},
                                    QProcessEnvironment::systemEnvironment(),
                                    [one] { sched_setaffinity(0, sizeof one, &one); }, kModelBoundMs);

    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.count('\n'), 1);
    const auto reply = run.reply();
    ASSERT_TRUE(reply) << run.out.toStdString();
    EXPECT_EQ(reply->fatalError, std::nullopt);
    ASSERT_EQ(reply->results.size(), 3);
    EXPECT_EQ(reply->results[0].id, QStringLiteral("first"));
    // Only the presence of a description is checked, as the words of a generated model carry no
    // meaning.
    EXPECT_TRUE(reply->results[0].rawDescription.has_value());
    EXPECT_EQ(reply->results[0].error, std::nullopt);
    EXPECT_EQ(reply->results[1].id, QStringLiteral("missing"));
    EXPECT_EQ(reply->results[1].rawDescription, std::nullopt);
    EXPECT_FALSE(reply->results[1].error.value_or(QString()).isEmpty());
    EXPECT_EQ(reply->results[2].id, QStringLiteral("last"));
    EXPECT_TRUE(reply->results[2].rawDescription.has_value());
    EXPECT_EQ(reply->results[2].error, std::nullopt);
}

// The app's death has to end a worker that is blocked inside an image read and cannot look at
// anything between items. The test drives QProcess itself because it must act while the worker
// runs.
TEST_F(WorkerProcessTest, WhenTheAppDiesTheWorkerRemovesTheWorkspaceAndExitsWithoutAReply) {
    QProcess app;
    // Stands in for the app: a real process id that can be killed at a chosen moment.
    app.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(app.waitForStarted());
    const QString workspace = test::makeWorkspace(paths());
    const QString fifo = workspace + QStringLiteral("/blocking.jpg");
    makeFifo(fifo);
    // The FIFO comes first so that the worker is stuck in the middle of the batch, with another
    // item still to do.
    const QString request = test::writeRequest(
        workspace, test::requestJSON({{QStringLiteral("a"), fifo, QStringLiteral("Describe")},
                                      {QStringLiteral("b"), test::writeJPEG(workspace), QStringLiteral("Describe")}},
                                     qint32(app.processId())));

    QProcess worker;
    worker.start(kFakeModelWorker, {request});
    ASSERT_TRUE(worker.waitForStarted());
    // The worker is inside the first item once it has the FIFO open for reading; opening the writing end
    // then succeeds, and the worker waits for bytes that never come.
    int writer = -1;
    QElapsedTimer waiting;
    waiting.start();
    // Opening a FIFO for writing with O_NONBLOCK fails as long as nobody has it open for reading.
    // Each failure thus means that the worker is not there yet, and the loop tries again after 5
    // ms.
    while ((writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           waiting.elapsed() < kBoundMs && worker.state() == QProcess::Running) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(writer, 0) << "the worker never reached the first image";

    QElapsedTimer sinceDeath;
    app.kill();
    sinceDeath.start();
    // The writing end stays open during this wait. Closing it earlier would give the worker an end
    // of file, and it would leave the blocked read for the wrong reason.
    const bool exited = worker.waitForFinished(kBoundMs);
    const qint64 elapsedMs = sinceDeath.elapsed();
    ::close(writer);
    app.waitForFinished();
    // Cleans up before the assertion below, which would otherwise leave the test with a worker
    // still running.
    if (!exited) {
        worker.kill();
        worker.waitForFinished();
    }

    ASSERT_TRUE(exited) << "the worker outlived the app";
    std::printf("[ worker   ] the worker ended %lld ms after the app\n", static_cast<long long>(elapsedMs));
    // Puts the time into the test report, where it can be followed without being a pass condition.
    RecordProperty("workerExitAfterAppDeathMs", int(elapsedMs));
    // The worker must leave by its own exit, not by a signal, even though its read never returned.
    EXPECT_EQ(worker.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(worker.exitCode(), 1);
    // Nobody is left to read a reply, so not even part of one may be written.
    EXPECT_EQ(worker.readAllStandardOutput(), QByteArray());
    EXPECT_FALSE(QFileInfo::exists(workspace));
    EXPECT_TRUE(QFileInfo(m_tempRoot).isDir()) << "only the workspace goes";
}

// Covers an app that died before the worker started. A process id of 0 lets the batch run without
// a watch, but an id whose process has ended must stop it.
TEST_F(WorkerProcessTest, AnAppAlreadyGoneEndsTheWorkerBeforeTheModelLoads) {
    QProcess app;
    app.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(app.waitForStarted());
    // Read while the process runs, because QProcess reports 0 once it has ended.
    const qint64 gone = app.processId();
    app.kill();
    // Waits until the process is reaped, so that its id no longer names even a zombie.
    ASSERT_TRUE(app.waitForFinished());
    const QString workspace = test::makeWorkspace(paths());
    const Json request = test::requestJSON(
        {{QStringLiteral("a"), test::writeJPEG(workspace), QStringLiteral("Describe")}}, qint32(gone));

    const WorkerRun run = runWorker(kFakeModelWorker, {test::writeRequest(workspace, request)});

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, QByteArray());
    // The marker is absent, so the check of the parent comes before the model is loaded.
    EXPECT_FALSE(run.loadedModel());
    EXPECT_FALSE(QFileInfo::exists(workspace));
}

} // namespace
} // namespace glimmerdeck::worker
