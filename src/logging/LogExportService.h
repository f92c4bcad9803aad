#pragma once

#include "core/GlimmerdeckError.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

namespace glimmerdeck {

// The export's own failures, with the texts the user sees.
class LogExportError : public GlimmerdeckError {
public:
    enum class Kind { zipFailed, noLogsFound };

    static LogExportError zipFailed(const QString& message) {
        return LogExportError(Kind::zipFailed, QStringLiteral("Failed to create zip archive: ") + message);
    }
    static LogExportError noLogsFound() {
        return LogExportError(Kind::noLogsFound, QStringLiteral("No errors were recorded in the last 7 days."));
    }
    Kind kind() const { return m_kind; }

private:
    LogExportError(Kind kind, const QString& description) : GlimmerdeckError(description), m_kind(kind) {}
    Kind m_kind;
};

// A file or process failure during the export (a folder that cannot be made, a write that fails,
// a zip tool that cannot be started).
class LogExportFileError : public GlimmerdeckError {
public:
    using GlimmerdeckError::GlimmerdeckError;
};

// Turns the support log files of the last 7 days into a small zip archive for support: only the
// ERROR lines, redacted once more, one entry per log file, plus a summary. Synchronous: it blocks
// for the zip run, so callers run it off the main thread.
class LogExportService {
public:
    struct Dependencies {
        QString logsDirectory;
        // The user-private temporary folder (it may throw when that folder is unsafe).
        std::function<QString()> temporaryDirectory;
        // Writes every buffered log line to disk before the files are read.
        std::function<void()> flushLogFiles;
        std::function<QString(const QString&)> redact;
        std::function<QDateTime()> now;
        QString appVersion;
        QString osVersion;
        QString zipProgram = QStringLiteral("/usr/bin/zip");

        // The shared log writer, folders and redaction, the system clock and this system's versions.
        static Dependencies live();
    };

    static constexpr qint64 kTailBytes = 5'242'880;
    static constexpr qint64 kPeriodSeconds = 604'800;
    static constexpr int kPeriodDays = 7;
    static inline const QString kEmailFolderName = QStringLiteral("glimmerdeck-email-logs");
    static inline const QString kSummaryFileName = QStringLiteral("diagnostics-summary.txt");

    explicit LogExportService(Dependencies dependencies);
    static LogExportService& shared();

    // Writes "Glimmerdeck-Diagnostics-<stamp>.zip" into the folder and answers its path. Throws
    // LogExportError, LogExportFileError or the temporary folder's error.
    QString exportDiagnosticsArchive(const QString& destinationFolder) const;
    // The same into the e-mail folder of the private temporary folder, where the archive stays for
    // the user to attach.
    QString exportArchiveForEmail() const;

    // Support log files of the Logs folder modified in the last 7 × 24 hours, sorted by name.
    // Throws noLogsFound when the folder cannot be listed.
    QStringList recentSupportLogFiles() const;
    // The redacted text of the file's last 5 MiB; a first line cut inside a character is dropped.
    // Throws LogExportFileError when the file cannot be read.
    QString readRedactedTail(const QString& filePath) const;
    QString summaryText(int fileCount, int errorCount) const;

    static QString archiveFileName(const QDateTime& moment);
    // A line that begins with "[" and whose second bracketed field is exactly "ERROR".
    static bool isErrorLine(QStringView line);
    // Splits at every newline character (line feed, carriage return, vertical tab, form feed, NEL,
    // line and paragraph separators).
    static QStringList splitLines(const QString& text);

private:
    Dependencies m_dependencies;
};

} // namespace glimmerdeck
