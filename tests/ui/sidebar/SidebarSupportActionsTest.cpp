// The support form over the real support report service and log export, forwarded by
// SidebarSupportActions::forwardingTo from the app's support actions: the form's report reaches a
// loopback HTTP server as JSON, the service's answers (2xx, 429, 500, no server) end as a thank-you or
// as the alert with the service's sentence, Open in Mail opens a mail draft through the desktop, and
// Export Logs… writes a real archive into the Downloads folder and reveals it, or shows why not.
#include "ui/sidebar/SupportFormRig.h"

#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "logging/LogExportService.h"
#include "logging/LogPrivacyRedactor.h"
#include "logging/SupportActions.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingDesktopWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::waitUntil;
using Phase = SupportSendState::Phase;


// A port on which nothing listens.
quint16 supportActionsClosedPort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    // The port must be read while the probe still listens, since QTcpServer reports 0 once closed.
    // Listening on port 0 lets the system choose a free one.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Builds the chain from the bottom up: settings, log exporter, report service, the SupportActions
// bundle and last the header. The tests then drive the header and look at the two ends, the
// requests that reached the server and the calls the workspace recorded.
class SidebarSupportActionsTest : public SupportFormRig {
protected:
    void SetUp() override {
        SupportFormRig::SetUp();
        settings = std::make_shared<Settings>(path(QStringLiteral("config/support.ini")));
        // Writes through settings, so it has to follow their creation.
        pointAtServer();
        settings->setString(SupportReportService::kTokenKey, QStringLiteral("loopback-token"));
        settings->setString(SupportReportService::kEmailKey, QStringLiteral("help@example.org"));

        logs = path(QStringLiteral("state/Logs"));
        downloads = path(QStringLiteral("Downloads"));
        // Both folders exist before an export runs. The logs folder gets its error log only in
        // tests that call writeErrorLog(), and the test of an export without errors depends on
        // that.
        QDir().mkpath(logs);
        QDir().mkpath(downloads);
        LogExportService::Dependencies exportDependencies;
        exportDependencies.logsDirectory = logs;
        // The init-capture calls paths() once, here, and keeps the result by value, so the
        // callback doesn't reach back into the fixture.
        exportDependencies.temporaryDirectory = [paths = paths()] { return paths.privateTempDir(); };
        exportDependencies.redact = [](const QString& text) { return LogPrivacyRedactor::redact(text); };
        exportDependencies.now = [] { return QDateTime::currentDateTime(); };
        exportDependencies.appVersion = QStringLiteral("2.0 (12)");
        exportDependencies.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        // Shared, because the service's mail callback, the bundle's exportLogs and work running on
        // the pool each hold it. Both ways of exporting therefore use the same logs folder.
        exporter = std::make_shared<LogExportService>(exportDependencies);

        SupportReportService::Dependencies dependencies;
        dependencies.settings = settings;
        dependencies.exportArchiveForEmail = [exporter = exporter] { return exporter->exportArchiveForEmail(); };
        dependencies.workspace = workspace;
        dependencies.appVersion = QStringLiteral("2.0 (12)");
        dependencies.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        // The host setting holds just an address and port, so the scheme is given separately; the
        // loopback server speaks plain HTTP.
        dependencies.scheme = QStringLiteral("http");
        // The fixture is the sole owner. The bundle's sendReport and openDraft capture the raw
        // pointer, so the service must outlive any call made through the header.
        service = std::make_unique<SupportReportService>(dependencies);

        // The app's bundle over this service, export and desktop, as the composition root builds it.
        SupportActions app{
            .sendReport = [service = service.get()](SupportReport report) { return service->send(std::move(report)); },
            .openDraft = [service = service.get()](SupportReport report) { return service->openDraft(std::move(report)); },
            .exportLogs = [exporter = exporter, downloads = downloads] { return exportInto(exporter, downloads); },
            .revealLogs = [workspace = workspace](QString file) { workspace->revealInFileManager(file); },
        };
        // Comes last because the bundle has to be complete before the header can forward to it.
        makeHeader(SidebarSupportActions::forwardingTo(app));
    }
    void TearDown() override {
        // The rig is torn down while the service still exists, because the bundle's lambdas hold a
        // raw pointer to it. Resetting the service first would leave them dangling during the
        // rig's teardown.
        SupportFormRig::TearDown();
        service.reset();
    }

    // The parameters are taken by value because a coroutine keeps copies of those in its frame;
    // references could dangle once the calling lambda returns its task. Being static, it needs no
    // fixture pointer either. The task's value is the archive path that is then revealed.
    static QCoro::Task<QString> exportInto(std::shared_ptr<LogExportService> exporter, QString folder) {
        // The work has its own copies of the exporter and folder, so the pool thread doesn't
        // depend on the coroutine frame for them.
        auto work = [exporter, folder] { return exporter->exportDiagnosticsArchive(folder); };
        auto exporting = runOn(Executor::pool(), std::move(work));
        co_return co_await std::move(exporting);
    }

    void pointAtServer() {
        settings->setString(SupportReportService::kHostKey, QStringLiteral("127.0.0.1:%1").arg(server.port()));
    }
    // One line at ERROR level gives the export something to collect; without it the export ends in
    // the alert that no errors were recorded. The file is closed when the function returns, which
    // flushes the line to disk before a test starts the export.
    void writeErrorLog() {
        QFile log(QDir(logs).filePath(QStringLiteral("glimmerdeck-support-%1.log").arg(QDate::currentDate().toString(Qt::ISODate))));
        // A failed ASSERT leaves just this function, so the caller wraps the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well. The other helpers that assert work the same
        // way.
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("[2026-12-16T09:00:00.000Z] [ERROR] [library] Cache failed [Store.cpp:3]\n");
    }
    // Sends from the form and waits for its outcome: the thank-you or the alert.
    void sendAndSettle(const QString& description, const QString& replyTo) {
        openForm();
        fill(description, replyTo);
        clickSend();
        // Either outcome ends the wait, so a refused report doesn't have to run into the timeout.
        // The caller has to check which of the two it got.
        ASSERT_TRUE(waitUntil([&] { return header->sendState().phase() == Phase::sent || visibleFailureAlert(); }));
    }
    // The spaces and the newline around both texts are deliberate: the mail test expects them
    // trimmed from the draft, while the test with no mail client expects the field to keep them
    // exactly as typed.
    void failWith500() {
        server.setStatus(500);
        ASSERT_NO_FATAL_FAILURE(sendAndSettle(QStringLiteral("  Export hangs \n"), QStringLiteral(" me@example.org ")));
        // Callers dereference visibleFailureAlert() straight after this, so a missing alert has to
        // stop the test here.
        ASSERT_NE(visibleFailureAlert(), nullptr);
    }

    glimmerdeck::test::LoopbackHttpServer server;
    std::shared_ptr<Settings> settings;
    // Created with the fixture, before SetUp() hands it to both the service, which opens drafts,
    // and the bundle, which reveals archives. The tests read both kinds of call from this one
    // recorder.
    std::shared_ptr<glimmerdeck::test::RecordingDesktopWorkspace> workspace = std::make_shared<glimmerdeck::test::RecordingDesktopWorkspace>();
    QString logs;
    QString downloads;
    std::shared_ptr<LogExportService> exporter;
    std::unique_ptr<SupportReportService> service;
};

// All cases run through one header and one server, so each has to leave the form idle for the
// next.
TEST_F(SidebarSupportActionsTest, ServiceAnswersEndAsThanksOrTheServiceSentence) {
    struct Case {
        int status; // -1: nothing listens
        const char* replyTo;
        // Empty means the form must end in its thank-you; otherwise this is the sentence the alert
        // has to show.
        std::optional<const char*> failure;
    };
    const Case cases[] = {
        {200, " me@example.org ", std::nullopt},
        {204, "   ", std::nullopt},
        {429, "", "You've sent several reports today. Try again tomorrow."},
        {500, "me@example.org", "The support service couldn't accept the report right now."},
        {-1, "", "Glimmerdeck couldn't reach the support service. Check your internet connection."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The server's list grows across the cases, so each one checks the difference. When the
        // 429 case starts, 200 and 204 have left two requests, and three are expected afterwards;
        // the unreachable case starts at four and must stay there.
        const std::size_t before = server.requests().size();
        if (c.status < 0) {
            settings->setString(SupportReportService::kHostKey, QStringLiteral("127.0.0.1:%1").arg(supportActionsClosedPort()));
        } else {
            pointAtServer();
            server.setStatus(c.status);
        }
        ASSERT_NO_FATAL_FAILURE(sendAndSettle(QStringLiteral("\n  Export hangs  \n"), QString::fromUtf8(c.replyTo)));

        if (c.status >= 0) {
            const auto requests = server.requests();
            ASSERT_EQ(requests.size(), before + 1);
            EXPECT_EQ(requests.back().path, "/api/support");
            EXPECT_EQ(requests.back().headers.value("authorization"), "Bearer loopback-token");
            const auto body = nlohmann::json::parse(requests.back().body.toStdString());
            EXPECT_EQ(body["description"], "Export hangs");
            const QString replyTo = QString::fromUtf8(c.replyTo).trimmed();
            // A reply address of nothing but spaces counts as none: "   " trims to empty, and the
            // key must then be absent from the JSON rather than hold an empty string.
            if (replyTo.isEmpty()) {
                EXPECT_FALSE(body.contains("replyTo"));
            } else {
                EXPECT_EQ(body["replyTo"], replyTo.toStdString());
            }
        } else {
            EXPECT_EQ(server.requests().size(), before);
        }

        if (!c.failure) {
            EXPECT_EQ(header->sendState(), SupportSendState::inPhase(Phase::sent));
            EXPECT_TRUE(header->descriptionText().isEmpty());
            // The thank-you is timed by the rig's clock, so advancing it by the display time
            // closes the form without a real delay.
            clock->advance(SidebarHeaderView::sentDisplayTime);
            ASSERT_TRUE(waitUntil([&] { return !header->isShowingSupport(); }));
            EXPECT_EQ(header->sendState(), SupportSendState());
            continue;
        }
        const QString description = QString::fromUtf8(*c.failure);
        QMessageBox& alert = *visibleFailureAlert();
        EXPECT_EQ(alert.text(), QStringLiteral("Couldn't Send Report"));
        EXPECT_EQ(informativeText(alert),
                  description + QStringLiteral("\n\nYou can send it from your mail app instead, or export the logs to a file."));
        EXPECT_FALSE(header->isShowingSupport());
        // The problem log must carry the same sentence the user reads, without the alert's advice
        // about mail and logs.
        EXPECT_TRUE(crashReports->messages().contains(QStringLiteral("Support report failed: ") + description));
        // Cancel brings the send state back to its default, which the next case starts from.
        clickAlertButton(alert, QStringLiteral("Cancel"));
        EXPECT_EQ(header->sendState(), SupportSendState());
    }
}

TEST_F(SidebarSupportActionsTest, OpenInMailDraftsTheReportThroughTheDesktop) {
    ASSERT_NO_FATAL_FAILURE(failWith500());
    clickAlertButton(*visibleFailureAlert(), QStringLiteral("Open in Mail"));
    // An emptied description is the sign that the draft was accepted; a refused draft keeps the
    // text.
    ASSERT_TRUE(waitUntil([&] { return header->descriptionText().isEmpty(); }));

    ASSERT_EQ(workspace->opened.size(), 1);
    const QUrl draft = workspace->opened[0];
    EXPECT_EQ(draft.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(draft.path(), QStringLiteral("help@example.org"));
    // Full decoding turns the percent-encoded line breaks back into real ones, so the body can be
    // compared as plain text.
    const QString body = QUrlQuery(draft).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    EXPECT_TRUE(body.startsWith(QStringLiteral("Export hangs\n\nApp version: 2.0 (12)"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("Preferred reply address: me@example.org")));
    EXPECT_EQ(header->failureAlert(), nullptr);
    EXPECT_EQ(header->sendState(), SupportSendState());
}

TEST_F(SidebarSupportActionsTest, DraftNoMailClientTakesKeepsTheText) {
    // The recorder refuses the draft but still notes the attempt, which is why one opened URL is
    // expected at the end.
    workspace->openSucceeds = false;
    ASSERT_NO_FATAL_FAILURE(failWith500());
    clickAlertButton(*visibleFailureAlert(), QStringLiteral("Open in Mail"));
    ASSERT_TRUE(waitUntil([&] { return visibleFailureAlert() != nullptr; }));
    QMessageBox& alert = *visibleFailureAlert();
    // The title tells this alert from the first one, which reads "Couldn't Send Report".
    EXPECT_EQ(alert.text(), QStringLiteral("Couldn't Open Support Email"));
    EXPECT_EQ(informativeText(alert), QStringLiteral("No application could open the support email.\n\n"
                                                     "You can export the logs to a file and send them another way."));
    // Open in Mail is no longer offered, since it has just failed.
    EXPECT_EQ(buttonTexts(alert), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Export Logs…")}));
    EXPECT_EQ(header->descriptionText(), QStringLiteral("  Export hangs \n"));
    EXPECT_EQ(workspace->opened.size(), 1);
}

TEST_F(SidebarSupportActionsTest, ExportLogsWritesTheArchiveAndRevealsIt) {
    ASSERT_NO_FATAL_FAILURE(writeErrorLog());
    ASSERT_NO_FATAL_FAILURE(failWith500());
    clickAlertButton(*visibleFailureAlert(), QStringLiteral("Export Logs…"));
    // Revealing follows a finished export, so once a path is recorded the archive can be checked
    // on disk.
    ASSERT_TRUE(waitUntil([&] { return !workspace->revealed.isEmpty(); }));
    const QFileInfo archive(workspace->revealed[0]);
    EXPECT_EQ(archive.absolutePath(), QFileInfo(downloads).absoluteFilePath());
    EXPECT_TRUE(archive.fileName().startsWith(QStringLiteral("Glimmerdeck-Diagnostics-")));
    EXPECT_TRUE(archive.isFile());
    EXPECT_GT(archive.size(), 0);
    EXPECT_EQ(header->exportFailureAlert(), nullptr);
}

TEST_F(SidebarSupportActionsTest, ExportWithoutErrorsSaysSo) {
    ASSERT_NO_FATAL_FAILURE(failWith500());
    clickAlertButton(*visibleFailureAlert(), QStringLiteral("Export Logs…"));
    // A failed export has its own alert, separate from the one for a failed send.
    ASSERT_TRUE(waitUntil([&] { return header->exportFailureAlert() != nullptr; }));
    EXPECT_TRUE(informativeText(*header->exportFailureAlert())
                    .startsWith(QStringLiteral("No errors were recorded in the last 7 days.\n\n")));
    EXPECT_TRUE(problemLines().contains(QStringLiteral("Manual log export failed: No errors were recorded in the last 7 days.")));
    EXPECT_TRUE(workspace->revealed.isEmpty());
    // A refused export must not leave an empty or partial archive behind.
    EXPECT_TRUE(QDir(downloads).isEmpty());
}

} // namespace
} // namespace glimmerdeck::ui::test
