#include "platform/photos/PngText.h"

#include <QIODevice>
#include <QtEndian>

namespace glimmerdeck::platform {

namespace {

// Text chunks are small; a larger one is skipped rather than read into memory.
constexpr quint32 maxTextChunkBytes = 1024 * 1024;

// The text of one text chunk when its keyword is `keyword`.
std::optional<QString> textOf(const QByteArray& type, const QByteArray& data, const QByteArray& keyword) {
    const qsizetype end = data.indexOf('\0');
    if (end < 0 || data.left(end) != keyword) return std::nullopt;
    const QByteArray rest = data.mid(end + 1);
    if (type == "tEXt") return QString::fromLatin1(rest);
    // iTXt: compression flag, method, language tag, translated keyword, then UTF-8 text.
    if (rest.size() < 2 || rest[0] != '\0') return std::nullopt;
    const qsizetype languageEnd = rest.indexOf('\0', 2);
    const qsizetype translatedEnd = languageEnd < 0 ? -1 : rest.indexOf('\0', languageEnd + 1);
    if (translatedEnd < 0) return std::nullopt;
    return QString::fromUtf8(rest.mid(translatedEnd + 1));
}

} // namespace

std::optional<QString> pngText(QIODevice& device, const QByteArray& keyword) {
    if (device.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8)) return std::nullopt;
    for (;;) {
        const QByteArray header = device.read(8);
        if (header.size() != 8) return std::nullopt;
        const quint32 length = qFromBigEndian<quint32>(header.constData());
        const QByteArray type = header.mid(4);
        if (type == "IDAT" || type == "IEND") return std::nullopt;
        if ((type == "tEXt" || type == "iTXt") && length <= maxTextChunkBytes) {
            const QByteArray data = device.read(length);
            if (data.size() != qsizetype(length)) return std::nullopt;
            if (auto text = textOf(type, data, keyword)) return text;
            if (device.skip(4) != 4) return std::nullopt; // CRC
        } else if (device.skip(qint64(length) + 4) != qint64(length) + 4) {
            return std::nullopt;
        }
    }
}

} // namespace glimmerdeck::platform
