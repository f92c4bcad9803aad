#include "logging/LogPrivacyRedactor.h"

#include "logging/PrivacyFilterService.h"

#include <QCryptographicHash>
#include <QDir>

namespace glimmerdeck {

namespace {

// Folders that hold the user's or the system's files: /Users, /private, /Volumes (the layout of
// another desktop system, whose paths can arrive in imported data), and the Linux roots of home
// folders, removable and mounted media, services, variable data and temporary files.
constexpr auto kLocalRoots = uR"((?:/(?:Users|private|var|tmp|Volumes|home|root|media|mnt|run/media|srv)/|~/))";

// One character of an unquoted path: it never runs into a placeholder put in by an earlier step.
constexpr auto kPathCharacter = uR"((?:(?!\[[A-Z][A-Z_]*\])[^\r\n"'<>]))";

QString withRoots(const char16_t* pattern) {
    return QString::fromUtf16(pattern)
        .replace(QStringLiteral("{ROOTS}"), QString::fromUtf16(kLocalRoots))
        .replace(QStringLiteral("{PATHCHAR}"), QString::fromUtf16(kPathCharacter));
}

} // namespace

const std::vector<LogPrivacyRedactor::Replacement>& LogPrivacyRedactor::replacements() {
    static const std::vector<Replacement> list = [] {
        struct Entry {
            QString pattern;
            QString replacementTemplate;
        };
        const QString assetId = QStringLiteral("[ASSET_ID]");
        const QString localPath = QStringLiteral("[LOCAL_PATH]");
        const QString fileName = QStringLiteral("[FILE_NAME]");
        const QString identifier = QStringLiteral("[IDENTIFIER]");
        const QString phone = placeholder(PrivacyFilterCategory::phone);
        const QString secret = placeholder(PrivacyFilterCategory::secret);
        const Entry entries[] = {
            // Secrets and phone numbers in forms the sensitive-text detector does not know: a JSON web
            // token anywhere (its header always encodes '{"'); the value of a key whose name says it is
            // secret (not a count such as "tokenIndex="), the name kept; international and bracketed
            // national phone numbers.
            {QString::fromUtf16(uR"(\beyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)"), secret},
            {QString::fromUtf16(
                 uR"((?i)((?:secret|token|passw(?:or)?d|api[_-]?key|access[_-]?key|private[_-]?key|credentials?))"
                 uR"((?-i:(?![a-z])(?!(?:Index|Count)\s*[:=]))[\w.-]*["']?\s*[:=]\s*)(?:"[^"\r\n]*"|'[^'\r\n]*'|[^\s"',;]+))"),
             QStringLiteral("\\1") + secret},
            {QString::fromUtf16(
                 uR"((?<![\w+])\+(?=(?:[\s.()-]{0,2}\d){8})\d{1,3}(?:[\s.-]?(?:\(\d{1,4}\)|\d{1,5})){1,6}(?!\d))"),
             phone},
            {QString::fromUtf16(uR"((?<![\w)])\(0\d{1,4}\)[\s.-]?\d{2,5}[\s.-]?\d{3,5}(?!\d))"), phone},
            {QString::fromUtf16(uR"((?i)(?:photos?|ph)://[^\s\]\[\)\(,;\"']+)"), assetId},
            {QString::fromUtf16(
                 uR"(\b[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}(?:/[A-Za-z0-9._-]+)+\b)"),
             assetId},
            {withRoots(uR"("(?:file://)?{ROOTS}[^"\r\n]+")"), localPath},
            {withRoots(uR"('(?:file://)?{ROOTS}[^'\r\n]+')"), localPath},
            {withRoots(uR"((?<!\w)(?:file://)?{ROOTS}{PATHCHAR}*?\.(?i:png|jpe?g|heic|gif|tiff?|webp|pdf|bmp|avif)\b)"),
             localPath},
            // Spaces may belong to the path; a name with an extension followed by a space ends it.
            {withRoots(u"(?<!\\w)(?:file://)?{ROOTS}{PATHCHAR}*?(?:\\.[A-Za-z][A-Za-z0-9]{0,9}(?=\\s)|"
                       u"(?=\\s+(?:\u2014|->)\\s+|:\\s|[,;](?:\\s|$)|[\\]\\)\\}]|\\s*\\[[A-Z][A-Z_]*\\]|$))"),
             localPath},
            {QString::fromUtf16(uR"(\b[A-Za-z][A-Za-z0-9+.-]{1,31}://[^\s<>"']+)"), QStringLiteral("[PII_URL]")},
            {QString::fromUtf16(uR"("[^"\r\n/\\]{1,160}\.[A-Za-z][A-Za-z0-9]{1,9}")"), fileName},
            {QString::fromUtf16(uR"('[^'\r\n/\\]{1,160}\.[A-Za-z][A-Za-z0-9]{1,9}')"), fileName},
            {QString::fromUtf16(uR"((?i)(\b(?:file|filename|screenshot)\s*[:=]\s*)[^\r\n/\\]+?\.[a-z][a-z0-9]{1,9}\b)"),
             QStringLiteral("\\1[FILE_NAME]")},
            {QString::fromUtf16(uR"((?i)\b[^\s/\\:,"']+\.[a-z][a-z0-9]{1,9}\b)"), fileName},
            {QString::fromUtf16(
                 uR"(\b[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\b)"),
             identifier},
            {QString::fromUtf16(uR"(\b[0-9A-Fa-f]{24,}\b)"), identifier},
        };
        std::vector<Replacement> out;
        for (const auto& entry : entries) {
            // Unicode properties give \b, \s and \w their ICU meaning.
            QRegularExpression regex(entry.pattern, QRegularExpression::UseUnicodePropertiesOption);
            if (!regex.isValid()) continue;
            regex.optimize();
            out.push_back({std::move(regex), entry.replacementTemplate});
        }
        return out;
    }();
    return list;
}

QString LogPrivacyRedactor::redact(const QString& message) {
    if (message.isEmpty()) return message;
    QString text = PrivacyFilterService::redact(message, PrivacyFilterService::detectFindings(message));
    for (const auto& replacement : replacements()) text.replace(replacement.regex, replacement.replacementTemplate);
    return text;
}

QString LogPrivacyRedactor::stableToken(const QString& value, const QString& label) {
    const QByteArray digest = QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256);
    return label + QLatin1Char('#') + QString::fromLatin1(digest.left(4).toHex());
}

QString LogPrivacyRedactor::folderToken(const QUrl& folder) {
    return stableToken(folder.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash).path(), QStringLiteral("folder"));
}

QString LogPrivacyRedactor::redactedFileReference(const QUrl& fileUrl) {
    return redactedFileReference(fileUrl.isLocalFile() ? fileUrl.toLocalFile() : fileUrl.path());
}

QString LogPrivacyRedactor::redactedFileReference(const QString& filePath) {
    const QString standardized = QDir::cleanPath(filePath);
    const QString name = standardized.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    const QString extension = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    const QString token = stableToken(standardized, QStringLiteral("file"));
    const bool qualifies = !extension.isEmpty() && extension.size() <= 10 &&
                           std::all_of(extension.begin(), extension.end(), [](QChar c) { return c.isLetter(); });
    return qualifies ? token + QStringLiteral(" [") + extension + QLatin1Char(']') : token;
}

} // namespace glimmerdeck
