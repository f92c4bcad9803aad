/*
 * Converts file names between the kernel's bytes and QStrings without losing bytes that are not
 * valid UTF-8. Decoding keeps what scalarAt accepts below the escape range as text and turns
 * anything else into one escape character per byte. Encoding finds those characters by their
 * surrogate pair and writes the single byte back. The helpers that open or test a path encode it
 * first, so they reach the file by its real bytes.
 */
#include "core/FileNameCodec.h"

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace glimmerdeck {

namespace {

constexpr char32_t kEscapeBase = 0x10FF00;
constexpr char32_t kFirstEscape = kEscapeBase + 0x80;
// The high surrogate every escape character starts with in UTF-16, and the first low surrogate.
constexpr char16_t kEscapeHigh = 0xDBFF;
constexpr char16_t kFirstEscapeLow = 0xDF80;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The scalar value of the shortest-form UTF-8 sequence at the start of `bytes` and its length, or
// nullopt where none starts there (surrogates and values past U+10FFFF included).
std::optional<std::pair<char32_t, qsizetype>> scalarAt(QByteArrayView bytes) {
    // Reads the first byte unchecked, so `bytes` must not be empty.
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return std::pair{char32_t(lead), qsizetype(1)};
    qsizetype length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (bytes.size() < length) return std::nullopt;
    for (qsizetype i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (!isContinuation(byte)) return std::nullopt;
        value = (value << 6) | (byte & 0x3F);
    }
    // Overlong forms must fail: E0 80 80 gives 0, below 0x800, and read as NUL it would encode
    // back to one byte instead of three.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return std::pair{value, length};
}

void appendScalar(QString& out, char32_t value) {
    if (value < 0x10000) {
        out.append(QChar(char16_t(value)));
    } else {
        out.append(QChar(QChar::highSurrogate(value)));
        out.append(QChar(QChar::lowSurrogate(value)));
    }
}

bool isEscapeAt(QStringView name, qsizetype i) {
    // Other characters share the high half (U+10FC00 is DBFF DC00), so the low half decides.
    return name[i].unicode() == kEscapeHigh && i + 1 < name.size() && name[i + 1].unicode() >= kFirstEscapeLow;
}

} // namespace

bool hasEscapedBytes(QStringView name) {
    for (qsizetype i = name.indexOf(QChar(kEscapeHigh)); i >= 0; i = name.indexOf(QChar(kEscapeHigh), i + 1)) {
        if (isEscapeAt(name, i)) return true;
    }
    return false;
}

QByteArray encodeFileName(QStringView name) {
    if (!hasEscapedBytes(name)) return name.toUtf8();
    QByteArray out;
    out.reserve(name.size() * 3);
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isEscapeAt(name, i)) continue;
        out += name.sliced(plainFrom, i - plainFrom).toUtf8();
        out += char(QChar::surrogateToUcs4(name[i], name[i + 1]) - kEscapeBase);
        // Steps over the low surrogate too: an escape at index 4 leaves i at 5 and starts the next
        // plain run at 6.
        plainFrom = ++i + 1;
    }
    out += name.sliced(plainFrom).toUtf8();
    return out;
}

QString decodeFileName(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto scalar = scalarAt(bytes.sliced(i));
        // A genuine U+10FFE9 (F4 8F BF A9) is escaped as four characters; kept as text, it would
        // encode to the single byte E9.
        if (scalar && scalar->first < kFirstEscape) {
            appendScalar(out, scalar->first);
            i += scalar->second;
        } else {
            appendScalar(out, kEscapeBase + static_cast<unsigned char>(bytes[i]));
            // Advancing one byte keeps valid text after a bad byte: E9 41 becomes U+10FFE9, then
            // A.
            ++i;
        }
    }
    return out;
}

QString displayFileName(QStringView name) {
    if (!hasEscapedBytes(name)) return name.toString();
    return QString::fromUtf8(encodeFileName(name));
}

bool openFileForReading(QFile& file, const QString& path) {
    int fd = -1;
    do {
        fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // Once this succeeds `file` owns the descriptor; until then it must be closed here.
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
    ::close(fd);
    return false;
}

bool fileExists(const QString& path) { return ::access(encodeFileName(path).constData(), F_OK) == 0; }

QUrl externalFileURL(const QString& path) {
    if (!hasEscapedBytes(path)) return QUrl::fromLocalFile(path);
    // Slashes stay as separators, while a byte E9 becomes %E9.
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + encodeFileName(path).toPercentEncoding("/"), QUrl::StrictMode);
}

} // namespace glimmerdeck
