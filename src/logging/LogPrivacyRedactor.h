#pragma once

#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <vector>

namespace glimmerdeck {

// Turns a log message into text that may leave the machine (support log, archive, crash report),
// and makes stable tokens that name folders, files and items without revealing them.
class LogPrivacyRedactor {
public:
    LogPrivacyRedactor() = delete;

    struct Replacement {
        QRegularExpression regex;
        QString replacementTemplate; // "\\1" stands for the first capture group
    };

    // The fixed replacements in the order applied, compiled once; entries that fail to compile are left out.
    static const std::vector<Replacement>& replacements();

    // Sensitive-text placeholders first, then asset ids, local paths, addresses, file names and ids.
    static QString redact(const QString& message);
    // label + "#" + the first 8 lowercase hex digits of SHA-256(UTF-8 of value). No salt: stable everywhere.
    static QString stableToken(const QString& value, const QString& label);
    // The stable token of a folder's normalised path (no trailing slash), labelled "folder".
    static QString folderToken(const QUrl& folder);
    // "file#xxxxxxxx", plus " [ext]" when the lower-cased extension is 1 to 10 letters.
    static QString redactedFileReference(const QUrl& fileUrl);
    static QString redactedFileReference(const QString& filePath);
};

} // namespace glimmerdeck
