/*
 * Gathers the words a screenshot can be found by into one string, its pieces joined by single
 * spaces. makeSupplementalText puts the description first and then what contextSearchText gives,
 * which in turn takes its address part from searchableAddressText. A part with nothing to offer is
 * left out on the way, so an empty result means there is no such text at all. normalizeSearchText
 * stands apart: none of the others calls it.
 */
#include "search/SearchableTexts.h"

#include <QStringConverter>
#include <QStringList>
#include <QUrl>

#include <cctype>

namespace glimmerdeck::search {

namespace {

const QString kSpace = QStringLiteral(" ");

// Dropping empty pieces here keeps the joined text free of doubled or stray spaces.
void appendIfNotEmpty(QStringList& pieces, const std::optional<QString>& piece) {
    if (piece && !piece->isEmpty()) pieces.append(*piece);
}

// Percent-decodes strictly: a malformed escape or bytes that are not UTF-8 give nothing.
std::optional<QString> percentDecoded(const QString& encoded) {
    const QByteArray utf8 = encoded.toUtf8();
    for (qsizetype i = utf8.indexOf('%'); i != -1; i = utf8.indexOf('%', i + 1)) {
        // QByteArray::fromPercentEncoding does not report malformed escapes, so they are looked
        // for first. In "100%" the sign is at 3 and 3 + 2 >= 4, which gives nothing. The casts are
        // needed because isxdigit is undefined for negative values.
        if (i + 2 >= utf8.size() || !std::isxdigit(static_cast<unsigned char>(utf8[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(utf8[i + 2])))
            return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to a QString is what runs the decoder; with `auto` the error check below would
    // come before any decoding.
    QString decoded = decoder.decode(QByteArray::fromPercentEncoding(utf8));
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

} // namespace

QString normalizeSearchText(QStringView text) {
    const QString lower = text.toString().toLower();
    // Written in place: the result is never longer than the lower-cased text.
    QString normalized(lower.size(), Qt::Uninitialized);
    QChar* const begin = normalized.data();
    QChar* out = begin;
    bool pendingSpace = false;
    for (const QChar c : lower) {
        if (c.isSpace()) {
            // A space is only noted here and written before the next other character, so runs
            // collapse and the ends stay bare: "  A  B " becomes "a b".
            pendingSpace = out != begin;
            continue;
        }
        if (pendingSpace) *out++ = u' ';
        pendingSpace = false;
        *out++ = c;
    }
    normalized.truncate(out - begin);
    return normalized;
}

std::optional<QString> searchableAddressText(const std::optional<QString>& address) {
    if (!address) return std::nullopt;
    const QString trimmed = address->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https" && scheme != u"ftp") return std::nullopt;
    const QString host = url.host();
    if (host.isEmpty()) return std::nullopt;

    // A null string removes the part together with its delimiter.
    url.setUserInfo(QString());
    url.setQuery(QString());
    url.setFragment(QString());
    QStringList pieces;
    const QString stripped = url.toString(QUrl::FullyEncoded);
    if (!stripped.isEmpty()) {
        pieces.append(stripped);
        // A path with "a%20b" is also held as "a b", so that its words can be found; an address
        // without escapes is not held twice.
        if (const auto decoded = percentDecoded(stripped); decoded && *decoded != stripped) pieces.append(*decoded);
    }
    pieces.append(host);
    if (host.size() > 4 && host.toLower().startsWith(u"www.")) pieces.append(host.mid(4));
    return pieces.join(kSpace);
}

std::optional<QString> contextSearchText(const std::optional<sources::ScreenshotContext>& context) {
    if (!context || !context->counts()) return std::nullopt;
    QStringList pieces;
    appendIfNotEmpty(pieces, context->appName);
    appendIfNotEmpty(pieces, context->windowTitle);
    appendIfNotEmpty(pieces, searchableAddressText(context->url));
    if (pieces.isEmpty()) return std::nullopt;
    return pieces.join(kSpace);
}

QString makeSupplementalText(const std::optional<QString>& description,
                             const std::optional<sources::ScreenshotContext>& context) {
    QStringList pieces;
    appendIfNotEmpty(pieces, description);
    appendIfNotEmpty(pieces, contextSearchText(context));
    return pieces.join(kSpace);
}

} // namespace glimmerdeck::search
