/*
 * Builds the support archive in one blocking pass: flush the log writer, pick the recent log
 * files, read and redact the tail of each, keep the error lines, write them with a summary into a
 * temporary work folder, and run the zip tool on that folder. Clock, folders, redaction and
 * versions come in through the dependencies, so the steps hold no direct ties to the running app.
 * Failures leave as exceptions, and the work folder is removed on those paths too.
 */
#include "logging/LogExportService.h"

#include "core/AppPaths.h"
#include "logging/AsyncLogFileWriter.h"
#include "logging/FileUtils.h"
#include "logging/LogPrivacyRedactor.h"
#include "logging/AppVersion.h"
#include "logging/OperatingSystemVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <memory>

namespace glimmerdeck {

namespace {

bool isNewline(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// QSaveFile writes to a temporary file and puts it at the path only on commit, so a failed write
// leaves no half-written file under the final name.
void writeAtomically(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        throw LogExportFileError(QStringLiteral("Could not write ") + QFileInfo(path).fileName() + QStringLiteral(": ") +
                                 file.errorString());
    }
}

// Removes the work folder whatever happens; its own failure is ignored.
struct WorkFolder {
    // Stays empty until the folder has been created, which makes the destructor do nothing before
    // that.
    QString path;
    ~WorkFolder() {
        if (!path.isEmpty()) QDir(path).removeRecursively();
    }
};

// Stateless decoding reports a character cut off at the end of the bytes as an error instead of
// holding it back for a next call.
std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace

// The logs folder and both version texts are read once, here; the temporary folder and the time
// are asked for again at each use.
LogExportService::Dependencies LogExportService::Dependencies::live() {
    Dependencies dependencies;
    dependencies.logsDirectory = FileUtils::shared().logsDirectory();
    dependencies.temporaryDirectory = [] { return FileUtils::shared().paths().privateTempDir(); };
    dependencies.flushLogFiles = [] { LoggingConfig::AsyncLogFileWriter::shared().flushNowAndWait(); };
    dependencies.redact = [](const QString& text) { return LogPrivacyRedactor::redact(text); };
    dependencies.now = [] { return QDateTime::currentDateTime(); };
    dependencies.appVersion = appVersionDisplayString();
    dependencies.osVersion = operatingSystemVersionString();
    return dependencies;
}

LogExportService::LogExportService(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

LogExportService& LogExportService::shared() {
    // Allocated once and not deleted, so the reference stays valid even while other static objects
    // are being destroyed at exit.
    static auto* service = new LogExportService(Dependencies::live());
    return *service;
}

// The C locale keeps the digits and layout of the stamp independent of the user's settings. The
// stamp is local time in whole seconds, so two exports within one second get the same name.
QString LogExportService::archiveFileName(const QDateTime& moment) {
    return QStringLiteral("Glimmerdeck-Diagnostics-") +
           QLocale::c().toString(moment.toLocalTime(), QStringLiteral("yyyy-MM-dd-HHmmss")) + QStringLiteral(".zip");
}

// In "[t] [ERROR] [net] x" the separators are found at 2 and 10, so the field is the five
// characters from 5, "ERROR". A third bracketed field has to follow: "[t] [ERROR] x" has no second
// separator and is rejected.
bool LogExportService::isErrorLine(QStringView line) {
    if (!line.startsWith(QLatin1Char('['))) return false;
    const QLatin1String separator("] [");
    const qsizetype first = line.indexOf(separator);
    if (first < 0) return false;
    const qsizetype fieldStart = first + separator.size();
    const qsizetype second = line.indexOf(separator, fieldStart);
    if (second < 0) return false;
    return line.mid(fieldStart, second - fieldStart) == QLatin1String("ERROR");
}

// The result has one more element than there are newline characters: empty text gives one empty
// line, and "a\r\nb" gives "a", "" and "b".
QStringList LogExportService::splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewline(text[i])) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

QStringList LogExportService::recentSupportLogFiles() const {
    const QDir folder(m_dependencies.logsDirectory);
    if (!folder.exists() || !folder.isReadable()) throw LogExportError::noLogsFound();
    const QDateTime cutoff = m_dependencies.now().addSecs(-kPeriodSeconds);
    QStringList names;
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort)) {
        if (!FileUtils::isSupportLogFileName(entry.fileName())) continue;
        const QDateTime modified = entry.lastModified();
        // A file modified exactly at the cutoff still counts as recent.
        if (!modified.isValid() || modified < cutoff) continue;
        names.append(entry.fileName());
    }
    std::stable_sort(names.begin(), names.end());
    QStringList paths;
    for (const QString& name : names) paths.append(folder.filePath(name));
    return paths;
}

QString LogExportService::readRedactedTail(const QString& filePath) const {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw LogExportFileError(QStringLiteral("Could not open a log file: ") + file.errorString());
    }
    const qint64 size = file.size();
    // Files of up to 5,242,880 bytes are read whole; a larger one is read from that many bytes
    // before its end.
    if (size > kTailBytes && !file.seek(size - kTailBytes)) {
        throw LogExportFileError(QStringLiteral("Could not read a log file: ") + file.errorString());
    }
    const QByteArray bytes = file.readAll();
    // readAll reports a failure only through the file's error state, so this check must come
    // before empty bytes are taken for an empty file.
    if (file.error() != QFileDevice::NoError) {
        throw LogExportFileError(QStringLiteral("Could not read a log file: ") + file.errorString());
    }
    if (bytes.isEmpty()) return {};

    std::optional<QString> text = decodeUtf8(bytes);
    if (!text) {
        // The cut fell inside a character: drop the partial first line.
        const qsizetype lineFeed = bytes.indexOf('\n');
        // Decoding restarts after the first line feed, a single byte that cannot occur inside a
        // multi-byte UTF-8 character. With no line feed, or if the rest still fails to decode, the
        // file yields empty text.
        text = lineFeed < 0 ? std::nullopt : decodeUtf8(bytes.mid(lineFeed + 1));
        if (!text) return {};
    }
    QStringList lines = splitLines(*text);
    for (QString& line : lines) {
        if (!line.isEmpty()) line = m_dependencies.redact(line);
    }
    return lines.join(QLatin1Char('\n'));
}

QString LogExportService::summaryText(int fileCount, int errorCount) const {
    const QStringList lines{
        QStringLiteral("Glimmerdeck Support Diagnostics"),
        QStringLiteral("Generated: ") + m_dependencies.now().toUTC().toString(Qt::ISODateWithMs),
        QStringLiteral("App version: ") + m_dependencies.appVersion,
        QStringLiteral("OS: ") + m_dependencies.osVersion,
        QStringLiteral("Included period: last ") + QString::number(kPeriodDays) + QStringLiteral(" days"),
        QStringLiteral("Included levels: ERROR only"),
        QStringLiteral("Included log files: ") + QString::number(fileCount),
        QStringLiteral("Included errors: ") + QString::number(errorCount),
        QString(),
        QStringLiteral("Privacy: screenshot text, search text, URLs, local paths, filenames,"),
        QStringLiteral("email addresses, phone numbers, and stable identifiers are redacted."),
    };
    return lines.join(QLatin1Char('\n'));
}

QString LogExportService::exportDiagnosticsArchive(const QString& destinationFolder) const {
    // Flushing comes before the folder is listed, because lines still in the buffer would be
    // missing from the files and from their modification times.
    if (m_dependencies.flushLogFiles) m_dependencies.flushLogFiles();

    const QStringList logFiles = recentSupportLogFiles();
    if (logFiles.isEmpty()) throw LogExportError::noLogsFound();

    // Declared ahead of the steps that can throw, so its destructor clears the folder on every way
    // out after creation.
    WorkFolder work;
    const QString workPath = QDir(m_dependencies.temporaryDirectory()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QDir().mkpath(workPath)) throw LogExportFileError(QStringLiteral("Could not create the export folder."));
    work.path = workPath;

    int fileCount = 0;
    int errorCount = 0;
    for (const QString& logFile : logFiles) {
        QString text;
        try {
            text = readRedactedTail(logFile);
        } catch (const LogExportFileError&) {
            // Only reading is forgiven; a failed write below ends the whole export.
            continue; // an unreadable file leaves the others in the archive
        }
        QStringList kept;
        for (const QString& line : splitLines(text)) {
            // The test runs on text that is already redacted, so redaction must leave the leading
            // bracketed fields intact for a line to be kept.
            if (isErrorLine(line)) kept.append(line);
        }
        // Files without error lines get no entry and are not counted, so the summary's file count
        // covers only those that contributed.
        if (kept.isEmpty()) continue;
        ++fileCount;
        errorCount += static_cast<int>(kept.size());
        writeAtomically(QDir(workPath).filePath(QFileInfo(logFile).completeBaseName() + QStringLiteral("-errors.log")),
                        kept.join(QLatin1Char('\n')));
    }
    if (errorCount == 0) throw LogExportError::noLogsFound();

    writeAtomically(QDir(workPath).filePath(kSummaryFileName), summaryText(fileCount, errorCount));

    // The path must be absolute because zip runs inside the work folder, where a relative
    // destination would resolve differently.
    const QString archivePath =
        QDir(QFileInfo(destinationFolder).absoluteFilePath()).filePath(archiveFileName(m_dependencies.now()));
    // zip adds to an archive that already exists, so an old one of the same name has to go first.
    // The exists call follows links and is false for a dangling one, hence the separate link test.
    if (QFileInfo::exists(archivePath) || QFileInfo(archivePath).isSymLink()) QFile::remove(archivePath);

    QStringList entries = QDir(workPath).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    std::sort(entries.begin(), entries.end());

    QProcess zip;
    zip.setProgram(m_dependencies.zipProgram);
    zip.setArguments(QStringList{QStringLiteral("-j"), archivePath} + entries);
    zip.setWorkingDirectory(workPath);
    zip.setInputChannelMode(QProcess::ForwardedInputChannel);
    // Info-ZIP prints its error messages on standard output, so both channels are read; the
    // progress lines of a successful run are dropped.
    zip.setProcessChannelMode(QProcess::SeparateChannels);
    zip.start();
    // A timeout of -1 waits without limit, here and for the finish below.
    if (!zip.waitForStarted(-1)) {
        throw LogExportFileError(QStringLiteral("Could not start the zip tool: ") + zip.errorString());
    }
    zip.waitForFinished(-1);
    if (zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0) {
        QByteArray errorText = zip.readAllStandardError();
        if (errorText.isEmpty()) {
            for (const QByteArray& line : zip.readAllStandardOutput().split('\n')) {
                // Picks the "zip error" style lines out of standard output and leaves the indented
                // progress lines.
                if (line.startsWith("zip ")) errorText += (errorText.isEmpty() ? "" : "\n") + line;
            }
        }
        throw LogExportError::zipFailed(decodeUtf8(errorText).value_or(QStringLiteral("Unknown error")));
    }
    return archivePath;
}

// The e-mail folder sits beside the work folder, not inside it, so the archive outlives the
// cleanup.
QString LogExportService::exportArchiveForEmail() const {
    const QString folder = QDir(m_dependencies.temporaryDirectory()).filePath(kEmailFolderName);
    if (!QDir().mkpath(folder)) throw LogExportFileError(QStringLiteral("Could not create the e-mail archive folder."));
    return exportDiagnosticsArchive(folder);
}

} // namespace glimmerdeck
