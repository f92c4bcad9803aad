#include "logging/LogExportService.h"
#include "logging/LogPrivacyRedactor.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include <gtest/gtest.h>

using namespace glimmerdeck;

namespace {

class LogExportServiceTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        logs = path(QStringLiteral("state/Logs"));
        destination = path(QStringLiteral("home/Downloads"));
        QDir().mkpath(logs);
        QDir().mkpath(destination);
    }

    LogExportService service(const QString& zipProgram = QStringLiteral("/usr/bin/zip")) {
        LogExportService::Dependencies dependencies;
        dependencies.logsDirectory = logs;
        dependencies.temporaryDirectory = [paths = paths()] { return paths.privateTempDir(); };
        dependencies.flushLogFiles = [this] { ++flushes; };
        dependencies.redact = [](const QString& text) { return LogPrivacyRedactor::redact(text); };
        dependencies.now = [this] { return now; };
        dependencies.appVersion = QStringLiteral("1.4 (77)");
        dependencies.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        dependencies.zipProgram = zipProgram;
        return LogExportService(dependencies);
    }

    void writeLog(const QString& name, const QByteArray& content, qint64 ageSeconds = 60) {
        QFile file(QDir(logs).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    }

    static QStringList unzipList(const QString& archive) {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
        unzip.waitForFinished();
        EXPECT_EQ(unzip.exitCode(), 0);
        return QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static QByteArray unzipEntry(const QString& archive, const QString& entry) {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, entry});
        unzip.waitForFinished();
        EXPECT_EQ(unzip.exitCode(), 0);
        return unzip.readAllStandardOutput();
    }

    // Work folders left in the private temporary folder (the e-mail folder does not count).
    QStringList leftoverWorkFolders() const {
        QStringList folders = QDir(paths().privateTempDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        folders.removeAll(LogExportService::kEmailFolderName);
        return folders;
    }

    QDateTime now = QDateTime::currentDateTime();
    QString logs;
    QString destination;
    int flushes = 0;
};

constexpr char kDayOne[] =
    "[2026-12-15T10:00:00.000Z] [ERROR] [library] Could not open the cache [SQLiteCacheService.cpp:10]\n"
    "[2026-12-15T10:00:01.000Z] [INFO] [library] ERROR counts are fine\n"
    "[2026-12-15T10:00:02.000Z] [WARNING] [mcp] slow client [McpServer.cpp:3]\n"
    "continuation line of a multi-line message\n"
    "[2026-12-15T10:00:03.000Z] [ERROR] [mcp] Listener failed [McpServer.cpp:40]\n";
constexpr char kDayTwoCompanion[] =
    "[2026-12-16T08:00:00.000Z] [ERROR] [appLifecycle] Mail to alice@example.com failed [App.cpp:5]\n";
constexpr char kDayTwo[] =
    "[2026-12-16T09:00:00.000Z] [ERROR] [searchIndexing] Model missing at /home/alice/models/a b [Kit.cpp:9]\n";

} // namespace

TEST_F(LogExportServiceTest, BuildsArchiveOfErrorLinesWithSummary) {
    writeLog(QStringLiteral("glimmerdeck-support-2026-12-15.log"), kDayOne);
    writeLog(QStringLiteral("glimmerdeck-support-2026-12-16.1.log"), kDayTwoCompanion);
    writeLog(QStringLiteral("glimmerdeck-support-2026-12-16.log"), kDayTwo);
    writeLog(QStringLiteral("glimmerdeck-support-2026-12-16.txt"), kDayTwo); // not a log file
    writeLog(QStringLiteral("other-2026-12-16.log"), kDayTwo);               // not a support log

    const QString archive = service().exportDiagnosticsArchive(destination);
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(QFileInfo(archive).absolutePath(), QFileInfo(destination).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Glimmerdeck-Diagnostics-\\d{4}-\\d{2}-\\d{2}-\\d{6}\\.zip$"))
                    .match(QFileInfo(archive).fileName())
                    .hasMatch());
    EXPECT_EQ(QFileInfo(archive).fileName(), LogExportService::archiveFileName(now));

    EXPECT_EQ(unzipList(archive), (QStringList{QStringLiteral("diagnostics-summary.txt"),
                                               QStringLiteral("glimmerdeck-support-2026-12-15-errors.log"),
                                               QStringLiteral("glimmerdeck-support-2026-12-16-errors.log"),
                                               QStringLiteral("glimmerdeck-support-2026-12-16.1-errors.log")}));

    EXPECT_EQ(unzipEntry(archive, QStringLiteral("glimmerdeck-support-2026-12-15-errors.log")),
              "[2026-12-15T10:00:00.000Z] [ERROR] [library] Could not open the cache [[FILE_NAME]:10]\n"
              "[2026-12-15T10:00:03.000Z] [ERROR] [mcp] Listener failed [[FILE_NAME]:40]");
    const QByteArray companion = unzipEntry(archive, QStringLiteral("glimmerdeck-support-2026-12-16.1-errors.log"));
    EXPECT_TRUE(companion.contains("[PII_EMAIL]")) << companion.constData();
    EXPECT_FALSE(companion.contains("alice@example.com"));
    const QByteArray dayTwo = unzipEntry(archive, QStringLiteral("glimmerdeck-support-2026-12-16-errors.log"));
    EXPECT_FALSE(dayTwo.contains("/home/alice")) << dayTwo.constData();

    const QStringList summary =
        QString::fromUtf8(unzipEntry(archive, QStringLiteral("diagnostics-summary.txt"))).split(QLatin1Char('\n'));
    ASSERT_EQ(summary.size(), 11);
    EXPECT_EQ(summary[0], QStringLiteral("Glimmerdeck Support Diagnostics"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Generated: \\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z$"))
                    .match(summary[1])
                    .hasMatch())
        << summary[1].toStdString();
    EXPECT_EQ(summary[2], QStringLiteral("App version: 1.4 (77)"));
    EXPECT_EQ(summary[3], QStringLiteral("OS: Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(summary[4], QStringLiteral("Included period: last 7 days"));
    EXPECT_EQ(summary[5], QStringLiteral("Included levels: ERROR only"));
    EXPECT_EQ(summary[6], QStringLiteral("Included log files: 3"));
    EXPECT_EQ(summary[7], QStringLiteral("Included errors: 4"));
    EXPECT_EQ(summary[8], QString());
    EXPECT_EQ(summary[9], QStringLiteral("Privacy: screenshot text, search text, URLs, local paths, filenames,"));
    EXPECT_EQ(summary[10], QStringLiteral("email addresses, phone numbers, and stable identifiers are redacted."));

    EXPECT_TRUE(leftoverWorkFolders().isEmpty());
}

TEST_F(LogExportServiceTest, NothingToExportIsNoLogsFound) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"empty folder", [] {}},
        {"missing folder", [this] { QDir(logs).removeRecursively(); }},
        {"warnings only",
         [this] {
             writeLog(QStringLiteral("glimmerdeck-support-2026-12-16.log"),
                      "[2026-12-16T09:00:00.000Z] [WARNING] [mcp] slow [A.cpp:1]\n");
         }},
        {"errors older than 7 days",
         [this] { writeLog(QStringLiteral("glimmerdeck-support-2026-12-01.log"), kDayTwo, 7 * 86400 + 60); }},
    };
    for (const Case& c : cases) {
        QDir(logs).removeRecursively();
        QDir().mkpath(logs);
        c.prepare();
        try {
            service().exportDiagnosticsArchive(destination);
            ADD_FAILURE() << c.name << ": exported";
        } catch (const LogExportError& error) {
            EXPECT_EQ(error.kind(), LogExportError::Kind::noLogsFound) << c.name;
            EXPECT_EQ(error.description(), QStringLiteral("No errors were recorded in the last 7 days.")) << c.name;
        }
        EXPECT_TRUE(leftoverWorkFolders().isEmpty()) << c.name;
    }
    EXPECT_TRUE(QDir(destination).isEmpty());
}

TEST_F(LogExportServiceTest, RecentFilesAreTheLastSevenDaysByName) {
    writeLog(QStringLiteral("glimmerdeck-support-b.log"), kDayTwo, 6 * 86400);
    writeLog(QStringLiteral("glimmerdeck-support-a.log"), kDayTwo, 60);
    writeLog(QStringLiteral("glimmerdeck-support-old.log"), kDayTwo, 7 * 86400 + 60);
    const QStringList files = service().recentSupportLogFiles();
    EXPECT_EQ(files, (QStringList{QDir(logs).filePath(QStringLiteral("glimmerdeck-support-a.log")),
                                  QDir(logs).filePath(QStringLiteral("glimmerdeck-support-b.log"))}));
}

TEST_F(LogExportServiceTest, ErrorLineIsTheSecondBracketedField) {
    struct Case {
        const char* line;
        bool error;
    };
    const Case cases[] = {
        {"[t] [ERROR] [library] x", true},
        {"[t] [ERROR] [", true},
        {"[t] [INFO] [library] ERROR in text", false},
        {"[t] [ERRORS] [library] x", false},
        {" [t] [ERROR] [library] x", false},
        {"t] [ERROR] [library] x", false},
        {"[t] [ERROR]", false},
        {"[t] [] [ERROR] [x", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(LogExportService::isErrorLine(QString::fromUtf8(c.line)), c.error) << c.line;
}

TEST_F(LogExportServiceTest, TailCutInsideACharacterDropsOnlyThePartialLine) {
    // A first line of two-byte characters, then an error line, then filler up to just over 5 MiB so
    // that the cut lands on the second byte of one of the characters.
    const QByteArray head = "[t] [ERROR] [library] ";
    QByteArray first = head;
    for (int i = 0; i < 1000; ++i) first += "\xC3\xA9"; // é
    const QByteArray errorLine = "[t] [ERROR] [library] Überprüfung fehlgeschlagen";
    QByteArray words;
    for (int i = 0; i < 100; ++i) words += "filler ";
    const QByteArray infoLine = "[t] [INFO] [library] " + words + "\n";
    const qint64 wantedCut = head.size() + 2 * 500 + 1; // inside the 501st character
    const qint64 total = wantedCut + LogExportService::kTailBytes;
    QByteArray content = first + "\n" + errorLine + "\n";
    while (content.size() + infoLine.size() <= total) content += infoLine;
    content += QByteArray(total - content.size() - 1, 'y') + "\n";
    ASSERT_EQ(content.size(), total);
    ASSERT_EQ(static_cast<unsigned char>(content[wantedCut]) & 0xC0, 0x80); // a continuation byte

    writeLog(QStringLiteral("glimmerdeck-support-2026-12-16.log"), content);
    const QString tail = service().readRedactedTail(QDir(logs).filePath(QStringLiteral("glimmerdeck-support-2026-12-16.log")));
    const QStringList lines = tail.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QString::fromUtf8(errorLine));
    EXPECT_FALSE(tail.contains(QChar::ReplacementCharacter));
    EXPECT_FALSE(tail.contains(QStringLiteral("é")));
    // Everything after the partial line is kept: the error line, the filler lines and the last one.
    EXPECT_EQ(lines.size(), content.mid(wantedCut).count('\n'));

    const QString archive = service().exportDiagnosticsArchive(destination);
    const QByteArray errors = unzipEntry(archive, QStringLiteral("glimmerdeck-support-2026-12-16-errors.log"));
    EXPECT_EQ(errors, errorLine);
    QStringDecoder decoder(QStringDecoder::Utf8);
    decoder.decode(errors);
    EXPECT_FALSE(decoder.hasError());
}

TEST_F(LogExportServiceTest, SmallFileIsReadWholeAndRedactedLineByLine) {
    writeLog(QStringLiteral("glimmerdeck-support-2026-12-16.log"),
             "first alice@example.com\n\n[t] [ERROR] [x] photos://ABC-1 gone\r\nlast");
    const QString tail = service().readRedactedTail(QDir(logs).filePath(QStringLiteral("glimmerdeck-support-2026-12-16.log")));
    EXPECT_EQ(tail, QStringLiteral("first [PII_EMAIL]\n\n[t] [ERROR] [x] [ASSET_ID] gone\n\nlast"));
    EXPECT_THROW(service().readRedactedTail(QDir(logs).filePath(QStringLiteral("missing.log"))), LogExportFileError);
}

TEST_F(LogExportServiceTest, ArchiveOfTheSameNameIsReplaced) {
    writeLog(QStringLiteral("glimmerdeck-support-2026-12-16.log"), kDayTwo);
    const QString expected = QDir(destination).filePath(LogExportService::archiveFileName(now));
    {
        QFile stale(expected);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("not a zip archive");
    }
    EXPECT_EQ(service().exportDiagnosticsArchive(destination), expected);
    EXPECT_EQ(unzipList(expected).size(), 2);
}

TEST_F(LogExportServiceTest, ZipFailuresCarryTheToolsErrorText) {
    writeLog(QStringLiteral("glimmerdeck-support-2026-12-16.log"), kDayTwo);
    try {
        service(QStringLiteral("/bin/false")).exportDiagnosticsArchive(destination);
        ADD_FAILURE() << "exported";
    } catch (const LogExportError& error) {
        EXPECT_EQ(error.kind(), LogExportError::Kind::zipFailed);
        EXPECT_EQ(error.description(), QStringLiteral("Failed to create zip archive: "));
    }
    try {
        service().exportDiagnosticsArchive(path(QStringLiteral("no/such/folder")));
        ADD_FAILURE() << "exported";
    } catch (const LogExportError& error) {
        EXPECT_EQ(error.kind(), LogExportError::Kind::zipFailed);
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("Failed to create zip archive: zip ")))
            << error.description().toStdString();
        EXPECT_TRUE(error.description().contains(QStringLiteral("Could not create output file")));
    }
    EXPECT_THROW(service(path(QStringLiteral("no-zip-here"))).exportDiagnosticsArchive(destination), LogExportFileError);
    EXPECT_TRUE(leftoverWorkFolders().isEmpty());
}

TEST_F(LogExportServiceTest, EmailArchiveStaysInThePrivateTemporaryFolder) {
    writeLog(QStringLiteral("glimmerdeck-support-2026-12-16.log"), kDayTwo);
    const QString archive = service().exportArchiveForEmail();
    const QString folder = QDir(paths().privateTempDir()).filePath(LogExportService::kEmailFolderName);
    EXPECT_EQ(QFileInfo(archive).absolutePath(), folder);
    EXPECT_TRUE(QFileInfo::exists(archive));
    // Reused on the next export.
    now = now.addSecs(2);
    EXPECT_EQ(QFileInfo(service().exportArchiveForEmail()).absolutePath(), folder);
}
