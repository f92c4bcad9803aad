#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "logging/LogExportService.h"
#include "logging/LogPrivacyRedactor.h"
#include "logging/SupportReportService.h"
#include "support/LoggerHarness.h"
#include "support/RecordingDesktopWorkspace.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace glimmerdeck;
using namespace std::chrono_literals;

namespace {

const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

class SupportReportServiceTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        LoggingConfig::Environment environment;
        environment.enabled = QStringLiteral("1");
        environment.level = QStringLiteral("info");
        logger = std::make_unique<test::LoggerHarness>(paths(), environment);
        settings = std::make_shared<Settings>(path(QStringLiteral("config/support.ini")));
        settings->setString(SupportReportService::kHostKey, QStringLiteral("127.0.0.1:%1").arg(server.port()));
        settings->setString(SupportReportService::kTokenKey, kToken);
        settings->setString(SupportReportService::kEmailKey, QStringLiteral("help@example.org"));
        workspace = std::make_shared<test::RecordingDesktopWorkspace>();
        exporter = [] () -> QString { throw LogExportError::noLogsFound(); };
    }
    void TearDown() override {
        logger.reset();
        TempRootTest::TearDown();
    }

    std::unique_ptr<SupportReportService> makeService() {
        SupportReportService::Dependencies dependencies;
        dependencies.settings = settings;
        dependencies.exportArchiveForEmail = [this] { return exporter(); };
        dependencies.workspace = workspace;
        dependencies.appVersion = QStringLiteral("2.0 (12)");
        dependencies.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        dependencies.scheme = QStringLiteral("http");
        return std::make_unique<SupportReportService>(dependencies);
    }

    // An archive of `size` bytes in the private temporary folder, as the export would leave it.
    QString archiveOfSize(qint64 size) {
        const QString file = QDir(paths().privateTempDir()).filePath(QStringLiteral("Glimmerdeck-Diagnostics-2026-12-16-101010.zip"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(size, 'z'));
        return file;
    }

    // The error kind send() ends with, or none on success.
    std::optional<SupportReportError> sendAndCatch(SupportReportService& service, const SupportReport& report) {
        try {
            blockingWait(service.send(report));
            return std::nullopt;
        } catch (const SupportReportError& error) {
            return error;
        }
    }

    test::LoopbackHttpServer server;
    std::unique_ptr<test::LoggerHarness> logger;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<test::RecordingDesktopWorkspace> workspace;
    std::function<QString()> exporter;
};

} // namespace

TEST_F(SupportReportServiceTest, ResponsesMapToResults) {
    struct Case {
        int status; // 0: the server closes the connection without an answer
        std::optional<SupportReportError::Kind> error;
        const char* logLine;
    };
    const Case cases[] = {
        {200, std::nullopt, "Support report sent (logs attached: false)"},
        {201, std::nullopt, "Support report sent (logs attached: false)"},
        {429, SupportReportError::Kind::rateLimited, nullptr},
        {500, SupportReportError::Kind::rejected, "Support report: service returned status 500"},
        {404, SupportReportError::Kind::rejected, "Support report: service returned status 404"},
        {0, SupportReportError::Kind::network, "Support report: request failed before a response"},
    };
    auto service = makeService();
    for (const Case& c : cases) {
        server.setStatus(c.status);
        const qsizetype before = logger->messages().size();
        const auto error = sendAndCatch(*service, {QStringLiteral("It broke"), std::nullopt, false});
        ASSERT_EQ(error.has_value(), c.error.has_value()) << c.status;
        if (error) {
            EXPECT_EQ(error->kind(), *c.error) << c.status;
            if (error->kind() == SupportReportError::Kind::rejected) {
                EXPECT_EQ(error->status(), c.status);
            }
        }
        const QStringList lines = logger->messages().mid(before);
        if (c.logLine) {
            EXPECT_EQ(lines, QStringList{QString::fromUtf8(c.logLine)}) << c.status;
        } else {
            EXPECT_TRUE(lines.isEmpty()) << c.status;
        }
    }
    // Qt's HTTP layer may send again once when a connection closes without an answer.
    EXPECT_GE(server.requests().size(), std::size(cases));
    EXPECT_EQ(SupportReportError(SupportReportError::Kind::rateLimited).description(),
              QStringLiteral("You've sent several reports today. Try again tomorrow."));
}

TEST_F(SupportReportServiceTest, RequestCarriesHeadersAndPayloadKeys) {
    auto service = makeService();
    settings->setString(SupportReportService::kInstallIdKey, QStringLiteral("A1B2C3D4-0000-4000-8000-00000000ABCD"));
    ASSERT_FALSE(sendAndCatch(*service, {QStringLiteral("  Search & stuff\n"), QStringLiteral("  me@example.org \n"), false}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/support");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer " + kToken.toUtf8());
    EXPECT_EQ(request.headers.value("x-glimmerdeck-install"), "a1b2c3d4-0000-4000-8000-00000000abcd");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    // The stored identifier keeps its letter case.
    EXPECT_EQ(settings->stringValue(SupportReportService::kInstallIdKey), QStringLiteral("A1B2C3D4-0000-4000-8000-00000000ABCD"));

    const auto body = nlohmann::ordered_json::parse(request.body.toStdString());
    std::vector<std::string> keys;
    for (const auto& item : body.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"description", "systemInfo", "replyTo"}));
    EXPECT_EQ(body["description"], "  Search & stuff\n");
    EXPECT_EQ(body["systemInfo"], nlohmann::ordered_json({{"appVersion", "2.0 (12)"},
                                                          {"osVersion", "Debian GNU/Linux 12 (bookworm)"}}));
    EXPECT_EQ(body["replyTo"], "me@example.org");
    EXPECT_EQ(request.body.count('\n'), 0); // compact, the description's line break escaped
}

TEST_F(SupportReportServiceTest, BlankReplyAddressIsLeftOut) {
    auto service = makeService();
    ASSERT_FALSE(sendAndCatch(*service, {QStringLiteral("x"), QStringLiteral(" \n\t"), false}));
    const auto body = nlohmann::json::parse(server.requests().at(0).body.toStdString());
    EXPECT_FALSE(body.contains("replyTo"));
    EXPECT_FALSE(body.contains("logsBase64"));
    EXPECT_FALSE(body.contains("logsFilename"));
}

TEST_F(SupportReportServiceTest, AttachmentLimitIsFiveMebibytes) {
    auto service = makeService();
    exporter = [this] { return archiveOfSize(SupportReportService::kMaxAttachmentBytes); };
    ASSERT_FALSE(sendAndCatch(*service, {QStringLiteral("x"), std::nullopt, true}));
    ASSERT_EQ(server.requests().size(), 1u);
    const auto body = nlohmann::json::parse(server.requests()[0].body.toStdString());
    EXPECT_EQ(body["logsFilename"], "Glimmerdeck-Diagnostics-2026-12-16-101010.zip");
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(body["logsBase64"].get<std::string>())).size(),
              SupportReportService::kMaxAttachmentBytes);
    EXPECT_EQ(logger->messages().last(), QStringLiteral("Support report sent (logs attached: true)"));
    EXPECT_TRUE(QDir(paths().privateTempDir()).isEmpty()); // the archive was removed after reading

    exporter = [this] { return archiveOfSize(SupportReportService::kMaxAttachmentBytes + 1); };
    const auto error = sendAndCatch(*service, {QStringLiteral("x"), std::nullopt, true});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), SupportReportError::Kind::attachmentTooLarge);
    EXPECT_EQ(server.requests().size(), 1u); // nothing sent
    EXPECT_TRUE(QDir(paths().privateTempDir()).isEmpty());
}

TEST_F(SupportReportServiceTest, RealArchiveTravelsAsBase64Zip) {
    const QString logs = path(QStringLiteral("state/Logs"));
    QDir().mkpath(logs);
    {
        QFile log(QDir(logs).filePath(QStringLiteral("glimmerdeck-support-2026-12-16.log")));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("[2026-12-16T09:00:00.000Z] [ERROR] [library] Cache failed [Store.cpp:3]\n");
    }
    LogExportService::Dependencies exportDependencies;
    exportDependencies.logsDirectory = logs;
    exportDependencies.temporaryDirectory = [paths = paths()] { return paths.privateTempDir(); };
    exportDependencies.redact = [](const QString& text) { return LogPrivacyRedactor::redact(text); };
    exportDependencies.now = [] { return QDateTime::currentDateTime(); };
    const LogExportService exportService(exportDependencies);
    exporter = [&] { return exportService.exportArchiveForEmail(); };

    auto service = makeService();
    ASSERT_FALSE(sendAndCatch(*service, {QStringLiteral("x"), std::nullopt, true}));
    const auto body = nlohmann::json::parse(server.requests().at(0).body.toStdString());
    const QString received = path(QStringLiteral("received.zip"));
    {
        QFile out(received);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromBase64(QByteArray::fromStdString(body["logsBase64"].get<std::string>())));
    }
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), received});
    unzip.waitForFinished();
    EXPECT_EQ(unzip.readAllStandardOutput(), "diagnostics-summary.txt\nglimmerdeck-support-2026-12-16-errors.log\n");
    // The e-mail folder holds nothing once the report is sent.
    EXPECT_TRUE(QDir(QDir(paths().privateTempDir()).filePath(LogExportService::kEmailFolderName)).isEmpty());
}

TEST_F(SupportReportServiceTest, FailedExportSendsTheReportWithoutLogs) {
    auto service = makeService();
    ASSERT_FALSE(sendAndCatch(*service, {QStringLiteral("x"), std::nullopt, true}));
    const auto body = nlohmann::json::parse(server.requests().at(0).body.toStdString());
    EXPECT_FALSE(body.contains("logsBase64"));
    EXPECT_TRUE(logger->messages().contains(QStringLiteral(
        "Support report: diagnostic archive could not be exported: No errors were recorded in the last 7 days.")));
    EXPECT_EQ(logger->messages().last(), QStringLiteral("Support report sent (logs attached: false)"));
}

TEST_F(SupportReportServiceTest, UnusableHostIsEncodingFailed) {
    for (const QString& host : {QString(), QStringLiteral("evil.example/x?"), QStringLiteral("user@host")}) {
        settings->setString(SupportReportService::kHostKey, host);
        auto service = makeService();
        const auto error = sendAndCatch(*service, {QStringLiteral("x"), std::nullopt, false});
        ASSERT_TRUE(error) << host.toStdString();
        EXPECT_EQ(error->kind(), SupportReportError::Kind::encodingFailed);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SupportReportServiceTest, InstallIdentifierIsALowercaseUuid) {
    struct Case {
        std::optional<QString> stored;
        bool kept;
    };
    const Case cases[] = {
        {std::nullopt, false},
        {QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"), true},
        {QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), true},
        {QStringLiteral("not-a-uuid"), false},
        {QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        Settings store(path(QStringLiteral("config/install.ini")));
        store.clear();
        if (c.stored) store.setString(SupportReportService::kInstallIdKey, *c.stored);
        const QString id = SupportReportService::installID(store);
        EXPECT_EQ(id, id.toLower());
        EXPECT_FALSE(QUuid::fromString(id).isNull());
        EXPECT_EQ(id.size(), 36);
        if (c.kept) {
            EXPECT_EQ(id, c.stored->toLower());
            EXPECT_EQ(store.stringValue(SupportReportService::kInstallIdKey), c.stored);
        } else {
            EXPECT_EQ(store.stringValue(SupportReportService::kInstallIdKey), id);
        }
        EXPECT_EQ(SupportReportService::installID(store), id); // stable once stored
    }
}

TEST_F(SupportReportServiceTest, MailDraftHoldsTheParagraphs) {
    auto service = makeService();
    const auto url = service->makeMailDraftURL(QStringLiteral("\n  Crash & burn = bad?  \n"), QStringLiteral("  me@example.org "),
                                               QStringLiteral("/x/Glimmerdeck-Diagnostics-2026-12-16-101010.zip"));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url->path(), QStringLiteral("help@example.org"));
    const QUrlQuery query(*url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].first, QStringLiteral("subject"));
    EXPECT_EQ(items[0].second, QStringLiteral("Glimmerdeck Support"));
    EXPECT_EQ(items[1].first, QStringLiteral("body"));
    EXPECT_EQ(items[1].second, QStringLiteral("Crash & burn = bad?\n\nApp version: 2.0 (12)\n\nOS: Debian GNU/Linux 12 (bookworm)"
                                              "\n\nPreferred reply address: me@example.org\n\nPlease attach the diagnostic "
                                              "archive revealed in the file manager: Glimmerdeck-Diagnostics-2026-12-16-101010.zip"));

    const auto plain = service->makeMailDraftURL(QStringLiteral("hi"), QStringLiteral("   "), std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_EQ(QUrlQuery(*plain).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("hi\n\nApp version: 2.0 (12)\n\nOS: Debian GNU/Linux 12 (bookworm)"));

    settings->remove(SupportReportService::kEmailKey);
    EXPECT_FALSE(service->makeMailDraftURL(QStringLiteral("hi"), std::nullopt, std::nullopt));
}

TEST_F(SupportReportServiceTest, DraftOpensAndRevealsTheArchive) {
    auto service = makeService();
    const QString archive = archiveOfSize(10);
    exporter = [&] { return archive; };
    blockingWait(service->openDraft({QStringLiteral("hi"), std::nullopt, true}));
    ASSERT_EQ(workspace->opened.size(), 1);
    EXPECT_EQ(workspace->opened[0].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(workspace->revealed, QStringList{archive});
    EXPECT_TRUE(QFileInfo::exists(archive)); // stays for the user to attach
    EXPECT_EQ(logger->messages().last(), QStringLiteral("Support email draft opened in the default mail client"));

    workspace->openSucceeds = false;
    try {
        blockingWait(service->openDraft({QStringLiteral("hi"), std::nullopt, true}));
        ADD_FAILURE() << "opened";
    } catch (const SupportReportError& error) {
        EXPECT_EQ(error.kind(), SupportReportError::Kind::unableToOpenMailClient);
    }
    EXPECT_EQ(workspace->revealed.size(), 2); // the archive is still shown

    settings->remove(SupportReportService::kEmailKey);
    try {
        blockingWait(service->openDraft({QStringLiteral("hi"), std::nullopt, false}));
        ADD_FAILURE() << "opened";
    } catch (const SupportReportError& error) {
        EXPECT_EQ(error.kind(), SupportReportError::Kind::invalidEmailURL);
    }
    EXPECT_EQ(workspace->opened.size(), 2);
}
