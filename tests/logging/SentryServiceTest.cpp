/*
 * Checks error reporting end to end, with a loopback HTTP server standing in for the reporting
 * service. A SentryService configures a client, captured errors travel through it as JSON events,
 * and the tests parse what the server received or read the messages the service logged. Delivery
 * is asynchronous, so a test waits for the expected number of requests and flushes the client
 * before it inspects events. Later tests feed errors in through AppLogger, which adds source
 * position and redaction.
 */
#include "core/Settings.h"
#include "engines/crashreport/CrashReportClient.h"
#include "logging/SentryService.h"
#include "support/LoggerHarness.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace glimmerdeck;
using namespace std::chrono_literals;
using LoggingConfig::Category;

namespace {

// Members are destroyed in reverse order, so the service goes before the client it was built on,
// and the client before the server it sends to.
class SentryServiceTest : public test::TempRootTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the harness needs paths().
        TempRootTest::SetUp();
        LoggingConfig::Environment environment;
        // Logging is enabled down to debug so that the service's own notices below warning level
        // also show up in messages().
        environment.enabled = QStringLiteral("1");
        environment.level = QStringLiteral("debug");
        logger = std::make_unique<test::LoggerHarness>(paths(), environment);
        service = std::make_shared<SentryService>(client);
    }
    void TearDown() override {
        // The harness is released before the base class tears down the root its paths belong to.
        logger.reset();
        TempRootTest::TearDown();
    }

    // The port is known only at run time, so the address is assembled for each call.
    QString dsn() const {
        return QStringLiteral("http://0123456789abcdef0123456789abcdef@127.0.0.1:%1/7").arg(server.port());
    }

    // The events the server received, parsed.
    std::vector<nlohmann::json> events() {
        // Flushing pushes out pending reports first; without it a report still in the queue would
        // be absent from the list.
        EXPECT_TRUE(client.flush(10s));
        std::vector<nlohmann::json> out;
        for (const auto& request : server.requests()) out.push_back(nlohmann::json::parse(request.body.toStdString()));
        return out;
    }

    test::LoopbackHttpServer server;
    crashreport::CrashReportClient client;
    std::unique_ptr<test::LoggerHarness> logger;
    std::shared_ptr<SentryService> service;
};

} // namespace

// An absent address and an empty one are handled alike, and each start logs its own notice. A
// capture in this state turns into a log message and sends nothing.
TEST_F(SentryServiceTest, WithoutAddressNothingStartsAndCapturesOnlyWarn) {
    service->start(std::nullopt, SentryService::kTracesSampleRate);
    service->start(QString(), SentryService::kTracesSampleRate);
    EXPECT_FALSE(service->isStarted());
    EXPECT_FALSE(client.isEnabled());
    service->captureError(QStringLiteral("boom"), Category::library, std::nullopt, QStringLiteral("A.cpp"), 3);
    EXPECT_EQ(logger->messages(), (QStringList{QStringLiteral("Sentry: No DSN provided, skipping initialization"),
                                               QStringLiteral("Sentry: No DSN provided, skipping initialization"),
                                               QStringLiteral("Sentry: Not initialized, cannot capture error: boom")}));
    // Absence can't be awaited, so the test gives a stray request 300 ms to arrive.
    EXPECT_FALSE(server.waitForRequests(1, 300ms));
}

// The address has no key before the host, so it is rejected as invalid, with a different notice
// from the one for an absent address.
TEST_F(SentryServiceTest, UnusableAddressLeavesReportingOff) {
    service->start(QStringLiteral("https://reports.example.org/7"), SentryService::kTracesSampleRate);
    EXPECT_FALSE(service->isStarted());
    EXPECT_EQ(logger->messages(), QStringList{QStringLiteral("Sentry: Invalid DSN, skipping initialization")});
}

TEST_F(SentryServiceTest, StartsOnceWithTheFixedOptions) {
    service->start(dsn(), SentryService::kTracesSampleRate);
    EXPECT_TRUE(service->isStarted());
    // A second start changes nothing, which the options below confirm: they still hold the first
    // address and the rate 0.1, not 0.5.
    service->start(QStringLiteral("http://other@127.0.0.1:1/1"), 0.5);
    EXPECT_EQ(logger->messages(),
              (QStringList{QStringLiteral("Sentry: Initialized successfully (environment: production, build: Release, traces: 0.1)"),
                           QStringLiteral("Sentry: Already initialized, skipping reconfiguration")}));
    const auto options = client.options();
    EXPECT_EQ(options.dsn, dsn());
    EXPECT_EQ(options.environment, QStringLiteral("production"));
    EXPECT_EQ(options.tracesSampleRate, 0.1);
    EXPECT_TRUE(options.enableAutoSessionTracking);
    EXPECT_TRUE(options.enableCrashHandler);
    // Breadcrumbs are turned off three ways: a limit of zero and both automatic sources disabled.
    EXPECT_EQ(options.maxBreadcrumbs, 0);
    EXPECT_FALSE(options.enableAutoBreadcrumbs);
    EXPECT_FALSE(options.enableNetworkBreadcrumbs);
    EXPECT_EQ(options.appHangTimeoutInterval, 3.0);
    // Set on the global scope, this tag turns up in each event compared in the grouping test.
    EXPECT_EQ(client.globalScope().tags().value(QStringLiteral("build_configuration")), QStringLiteral("Release"));
}

// A report with an issue group gets a fingerprint of feature, phase and model, and a domain text
// built from phase and model. One without a group has no fingerprint and uses its category name as
// domain.
TEST_F(SentryServiceTest, ReportsAreGroupedByModelPhaseOrCategory) {
    service->start(dsn(), SentryService::kTracesSampleRate);
    service->captureError(QStringLiteral("index broke"), Category::library, std::nullopt, QStringLiteral("Store.cpp"), 41);
    service->captureError(QStringLiteral("weights missing"), Category::searchIndexing,
                          SentryIssueGroup::modelLoad(SentryModel::siglip2), QStringLiteral("SigLIP.cpp"), 7);
    service->captureError(QStringLiteral("download stalled"), Category::appLifecycle,
                          SentryIssueGroup::modelDownload(SentryModel::qwen), QStringLiteral("Models.cpp"), 99);
    ASSERT_TRUE(server.waitForRequests(3, 10s));
    auto received = events();
    ASSERT_EQ(received.size(), 3u);
    // Delivery order between reports is not fixed; find each by its domain.
    auto byDomain = [&](const std::string& domain) {
        for (const auto& event : received) {
            if (event["error"]["domain"] == domain) return event;
        }
        // Marks the test as failed, which the return value alone would not do.
        ADD_FAILURE() << "no event for " << domain;
        return nlohmann::json();
    };

    const auto library = byDomain("library");
    EXPECT_FALSE(library.contains("fingerprint"));
    EXPECT_EQ(library["error"]["code"], -1);
    EXPECT_EQ(library["error"]["description"], "index broke");
    // The whole tag object is compared, so an extra tag such as model or phase would fail as well.
    // Line numbers travel as strings.
    EXPECT_EQ(library["tags"], nlohmann::json({{"build_configuration", "Release"},
                                               {"category", "library"},
                                               {"file", "Store.cpp"},
                                               {"line", "41"}}));

    const auto load = byDomain("Model load: siglip2");
    // Three plain strings make a JSON array here, while the pairs in the tag comparison below make
    // an object.
    EXPECT_EQ(load["fingerprint"], nlohmann::json({"model-setup", "load", "siglip2"}));
    EXPECT_EQ(load["tags"], nlohmann::json({{"build_configuration", "Release"},
                                            {"category", "searchIndexing"},
                                            {"feature", "model-setup"},
                                            {"file", "SigLIP.cpp"},
                                            {"line", "7"},
                                            {"model", "siglip2"},
                                            {"phase", "load"}}));

    const auto download = byDomain("Model download: qwen");
    EXPECT_EQ(download["fingerprint"], nlohmann::json({"model-setup", "download", "qwen"}));
    EXPECT_EQ(download["tags"]["phase"], "download");
}

TEST_F(SentryServiceTest, LoggedErrorsReachTheServiceRedacted) {
    // Connects AppLogger to this service; until then logged errors would not reach it.
    AppLogger::setCrashReporter(service);
    service->start(dsn(), SentryService::kTracesSampleRate);

    // Must stay directly above the log call: the offset of 1 names the line on which that call
    // starts, and the event's line tag is compared with it.
    const int line = __LINE__ + 1;
    AppLogger::log(LoggingConfig::LogLevel::error, QStringLiteral("Mail to carol@example.com about /home/carol/shot.png failed"),
                   Category::library);
    // The last argument keeps this error out of the reports, though it is still logged.
    AppLogger::log(LoggingConfig::LogLevel::error, QStringLiteral("not reported"), Category::library, false);
    AppLogger::warning(QStringLiteral("a warning is never reported"), Category::library);

    ASSERT_TRUE(server.waitForRequests(1, 10s));
    const auto received = events();
    // Three messages were logged, and one event arrives. events() flushes first, so a late second
    // report would be counted too.
    ASSERT_EQ(received.size(), 1u);
    const std::string description = received[0]["error"]["description"];
    // The name occurs both in the address and in the home path, so this fails if either is left
    // unredacted.
    EXPECT_EQ(description.find("carol"), std::string::npos) << description;
    EXPECT_NE(description.find("[PII_EMAIL]"), std::string::npos) << description;
    // The tag holds the bare file name, without the directories of the source path.
    EXPECT_EQ(received[0]["tags"]["file"], "SentryServiceTest.cpp");
    EXPECT_EQ(received[0]["tags"]["line"], std::to_string(line));
}

// Calls the service directly, without AppLogger and its redaction, so the placeholder shows that
// the service redacts messages itself.
TEST_F(SentryServiceTest, MessagesAreRedactedAgainBeforeSending) {
    service->start(dsn(), SentryService::kTracesSampleRate);
    service->captureError(QStringLiteral("reply to dave@example.org"), Category::mcp, std::nullopt, QStringLiteral("M.cpp"), 1);
    ASSERT_TRUE(server.waitForRequests(1, 10s));
    EXPECT_EQ(events().at(0)["error"]["description"], "reply to [PII_EMAIL]");
}

TEST_F(SentryServiceTest, LaunchWithoutConfiguredAddressInstallsButSendsNothing) {
    // A settings file with nothing written to it, so no address is configured.
    Settings settings(path(QStringLiteral("config/launch.ini")));
    SentryService::installAndStart(settings);
    EXPECT_FALSE(SentryService::shared()->isStarted());
    // The error is logged first and then handed to the installed service, which answers with its
    // own notice. That notice is not reported in turn, so the list ends after three messages.
    AppLogger::log(LoggingConfig::LogLevel::error, QStringLiteral("disk full"), Category::library);
    EXPECT_EQ(logger->messages(), (QStringList{QStringLiteral("Sentry: No DSN provided, skipping initialization"),
                                               QStringLiteral("disk full"),
                                               QStringLiteral("Sentry: Not initialized, cannot capture error: disk full")}));
    // The process-wide client is checked here, not the fixture's, because installAndStart works on
    // the shared service.
    EXPECT_FALSE(crashreport::CrashReportClient::shared().isEnabled());
}

TEST(SentryModelTest, RawValuesAndGroupingTexts) {
    // Each model's raw name must lead back to the same model.
    for (SentryModel model : {SentryModel::qwen, SentryModel::siglip2, SentryModel::describer}) {
        EXPECT_EQ(sentryModelFromRawValue(rawValue(model)), model);
    }
    // A different case or an empty name gives no model rather than a default.
    EXPECT_FALSE(sentryModelFromRawValue(u"Qwen"));
    EXPECT_FALSE(sentryModelFromRawValue(u""));
    EXPECT_EQ(SentryService::groupingText(SentryIssueGroup::modelDownload(SentryModel::describer)),
              QStringLiteral("Model download: describer"));
    EXPECT_EQ(SentryService::fingerprint(SentryIssueGroup::modelLoad(SentryModel::qwen)),
              (QStringList{QStringLiteral("model-setup"), QStringLiteral("load"), QStringLiteral("qwen")}));
}
