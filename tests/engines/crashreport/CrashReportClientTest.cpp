#include "engines/crashreport/CrashReportClient.h"
#include "support/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>

using namespace glimmerdeck::crashreport;
using glimmerdeck::test::LoopbackHttpServer;
using namespace std::chrono_literals;

namespace {

QString dsnFor(const LoopbackHttpServer& server, const QString& project = QStringLiteral("42")) {
    return QStringLiteral("http://0123456789abcdef0123456789abcdef@127.0.0.1:%1/%2").arg(server.port()).arg(project);
}

} // namespace

TEST(CrashReportDsnTest, ParsesAndRejectsAddresses) {
    struct Case {
        const char* text;
        bool valid;
        const char* endpoint;
    };
    const Case cases[] = {
        {"https://abc@reports.example.org/17", true, "https://reports.example.org/api/17/events"},
        {"http://abc@127.0.0.1:8080/5/", true, "http://127.0.0.1:8080/api/5/events"},
        {"", false, ""},
        {"https://reports.example.org/17", false, ""},   // no key
        {"https://abc@reports.example.org/", false, ""}, // no project
        {"https://abc@reports.example.org/a/b", false, ""},
        {"ftp://abc@reports.example.org/17", false, ""},
        {"not a url", false, ""},
    };
    for (const Case& c : cases) {
        const auto dsn = CrashReportDsn::parse(QString::fromUtf8(c.text));
        ASSERT_EQ(dsn.has_value(), c.valid) << c.text;
        if (dsn) {
            EXPECT_EQ(dsn->eventsEndpoint.toString().toStdString(), c.endpoint) << c.text;
        }
    }
}

TEST(CrashReportClientTest, WithoutDsnNothingIsSent) {
    LoopbackHttpServer server;
    for (const QString& dsn : {QString(), QStringLiteral("not a dsn")}) {
        CrashReportClient client;
        EXPECT_FALSE(client.start([&](CrashReportOptions& o) { o.dsn = dsn; }));
        EXPECT_FALSE(client.isEnabled());
        EXPECT_TRUE(client.captureError({QStringLiteral("library"), -1, QStringLiteral("boom")}).isEmpty());
        EXPECT_TRUE(client.flush(1s));
    }
    EXPECT_FALSE(server.waitForRequests(1, 300ms));
}

TEST(CrashReportClientTest, CapturedEventArrivesWithScopeTagsAndFingerprint) {
    LoopbackHttpServer server;
    CrashReportClient client;
    ASSERT_TRUE(client.start([&](CrashReportOptions& o) {
        o.dsn = dsnFor(server);
        o.environment = QStringLiteral("production");
    }));
    client.configureScope([](CrashReportScope& s) { s.setTag(QStringLiteral("build_configuration"), QStringLiteral("Release")); });

    const QString id = client.captureError({QStringLiteral("Model load: siglip2"), -1, QStringLiteral("weights missing")},
                                           [](CrashReportScope& s) {
                                               s.setFingerprint({QStringLiteral("model-setup"), QStringLiteral("load"),
                                                                 QStringLiteral("siglip2")});
                                               s.setTag(QStringLiteral("line"), QStringLiteral("12"));
                                           });
    EXPECT_EQ(id.size(), 32);
    ASSERT_TRUE(client.flush(10s));
    EXPECT_EQ(client.deliveredCount(), 1);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/42/events");
    EXPECT_EQ(request.headers.value("x-glimmerdeck-report-key"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");

    const auto event = nlohmann::json::parse(request.body.toStdString());
    EXPECT_EQ(event["eventId"], id.toStdString());
    EXPECT_EQ(event["environment"], "production");
    EXPECT_EQ(event["error"]["domain"], "Model load: siglip2");
    EXPECT_EQ(event["error"]["code"], -1);
    EXPECT_EQ(event["error"]["description"], "weights missing");
    EXPECT_EQ(event["tags"]["build_configuration"], "Release");
    EXPECT_EQ(event["tags"]["line"], "12");
    EXPECT_EQ(event["fingerprint"], nlohmann::json::array({"model-setup", "load", "siglip2"}));

    // The capture's own tags stay with that report; the global scope is unchanged.
    EXPECT_FALSE(client.globalScope().tags().contains(QStringLiteral("line")));
}

TEST(CrashReportClientTest, EventWithoutFingerprintLeavesGroupingToTheService) {
    const QByteArray body = CrashReportClient::eventJson(QStringLiteral("id"), {}, {QStringLiteral("library"), -1, QStringLiteral("x")}, {});
    const auto event = nlohmann::json::parse(body.toStdString());
    EXPECT_FALSE(event.contains("fingerprint"));
    EXPECT_EQ(event["tags"], nlohmann::json::object());
}

TEST(CrashReportClientTest, SecondStartKeepsTheFirstOptions) {
    LoopbackHttpServer server;
    CrashReportClient client;
    ASSERT_TRUE(client.start([&](CrashReportOptions& o) {
        o.dsn = dsnFor(server);
        o.environment = QStringLiteral("production");
    }));
    EXPECT_TRUE(client.start([](CrashReportOptions& o) { o.environment = QStringLiteral("other"); }));
    EXPECT_EQ(client.options().environment, QStringLiteral("production"));
}

TEST(CrashReportClientTest, RejectedAndUnreachableDeliveriesCountAsFailed) {
    {
        LoopbackHttpServer server;
        server.setStatus(500);
        CrashReportClient client;
        ASSERT_TRUE(client.start([&](CrashReportOptions& o) { o.dsn = dsnFor(server); }));
        client.captureError({QStringLiteral("mcp"), -1, QStringLiteral("a")});
        ASSERT_TRUE(client.flush(10s));
        EXPECT_EQ(client.failedCount(), 1);
        EXPECT_EQ(client.deliveredCount(), 0);
    }
    quint16 closedPort;
    {
        LoopbackHttpServer gone;
        closedPort = gone.port();
    }
    CrashReportClient client;
    ASSERT_TRUE(client.start([&](CrashReportOptions& o) {
        o.dsn = QStringLiteral("http://key@127.0.0.1:%1/1").arg(closedPort);
    }));
    client.captureError({QStringLiteral("mcp"), -1, QStringLiteral("a")});
    ASSERT_TRUE(client.flush(10s));
    EXPECT_EQ(client.failedCount(), 1);
}

namespace {
constexpr char kCrashChildVariable[] = "GLIMMERDECK_CRASH_CHILD_DIR";
}

// Entry point of the child process of the next test: starts a client with the crash handler and
// aborts. Skipped in ordinary runs.
TEST(CrashHandlerChild, AbortsWithHandlerInstalled) {
    const QByteArray directory = qgetenv(kCrashChildVariable);
    if (directory.isEmpty()) GTEST_SKIP() << "runs only as the crashing child";
    CrashReportClient client;
    ASSERT_TRUE(client.start([&](CrashReportOptions& o) {
        o.dsn = QStringLiteral("http://key@127.0.0.1:1/1");
        o.enableCrashHandler = true;
        o.crashDirectory = QString::fromLocal8Bit(directory);
    }));
    std::abort();
}

TEST(CrashReportClientTest, CrashIsReportedByTheNextStart) {
    QTemporaryDir crashes;
    ASSERT_TRUE(crashes.isValid());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kCrashChildVariable), crashes.path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=CrashHandlerChild.AbortsWithHandlerInstalled")});
    ASSERT_TRUE(child.waitForFinished(60'000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    QFile record(QDir(crashes.path()).filePath(QStringLiteral("pending.crash")));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const auto crash = CrashReportClient::parseCrashRecord(record.readAll());
    record.close();
    ASSERT_TRUE(crash);
    EXPECT_EQ(crash->first.code, SIGABRT);
    EXPECT_LE(std::abs(crash->second.secsTo(QDateTime::currentDateTimeUtc())), 120);

    LoopbackHttpServer server;
    CrashReportClient client;
    ASSERT_TRUE(client.start([&](CrashReportOptions& o) {
        o.dsn = dsnFor(server);
        o.environment = QStringLiteral("production");
        o.crashDirectory = crashes.path();
        o.enableCrashHandler = true;
    }));
    ASSERT_TRUE(client.flush(10s));
    ASSERT_EQ(server.requests().size(), 1u);
    const auto event = nlohmann::json::parse(server.requests()[0].body.toStdString());
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["error"]["domain"], "signal");
    EXPECT_EQ(event["error"]["code"], SIGABRT);
    EXPECT_EQ(event["error"]["description"], "The app stopped on SIGABRT");
    EXPECT_EQ(event["tags"]["mechanism"], "signal");
    EXPECT_FALSE(record.exists()); // reported once
}

TEST(CrashReportClientTest, CrashRecordParsing) {
    EXPECT_FALSE(CrashReportClient::parseCrashRecord(""));
    EXPECT_FALSE(CrashReportClient::parseCrashRecord("time=5\n"));
    const auto crash = CrashReportClient::parseCrashRecord("signal=11\ntime=1700000000\n");
    ASSERT_TRUE(crash);
    EXPECT_EQ(crash->first.code, 11);
    EXPECT_EQ(crash->first.localizedDescription, QStringLiteral("The app stopped on SIGSEGV"));
    EXPECT_EQ(crash->second.toSecsSinceEpoch(), 1700000000);
}
