/*
 * Checks that any file name's bytes can be held in a QString and turned back into the same bytes,
 * even when they aren't valid UTF-8. Decoding maps each undecodable byte to a reserved character
 * at the very end of Unicode, encoding reverses that, and the display form shows a replacement
 * character instead. A table covers the boundary cases, a loop covers every short byte string, and
 * the last tests carry such names into URLs and real files.
 */
#include "core/FileNameCodec.h"
#include "support/TempRoot.h"

#include <QFile>

#include <gtest/gtest.h>

#include <array>

#include <fcntl.h>
#include <unistd.h>

using namespace glimmerdeck;

namespace {

// The character that stands for one raw byte: 0x80 becomes U+10FF80 and 0xFF becomes U+10FFFF.
// These lie above U+FFFF, so each takes two UTF-16 units in the QString, which is why it is built
// from UCS-4.
QString escaped(unsigned char byte) { return QString::fromUcs4(std::array{char32_t(0x10FF00 + byte)}.data(), 1); }

// A name's raw bytes, the string they decode to, and the string a user is shown. The last two
// differ where bytes had to be escaped.
struct Case {
    const char* what;
    QByteArray bytes;
    QString decoded;
    QString shown;
};

// Shown once per escaped byte, not once per broken sequence, so a sequence cut short after two
// bytes shows two of them.
const QString replacement(QChar(0xFFFD));

// Valid names decode as Qt decodes them; each byte outside a valid sequence becomes one escape.
const Case cases[] = {
    {"plain ASCII", "Screenshot 1.png", QStringLiteral("Screenshot 1.png"), QStringLiteral("Screenshot 1.png")},
    {"valid accents and emoji", "caf\xC3\xA9 \xF0\x9F\x93\xB7.png", QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x93\xB7.png"),
     QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x93\xB7.png")},
    {"byte 0xFF", "a\xFF" "b.png", QStringLiteral("a") + escaped(0xFF) + QStringLiteral("b.png"),
     QStringLiteral("a") + replacement + QStringLiteral("b.png")},
    {"a lone continuation byte", "\x80.png", escaped(0x80) + QStringLiteral(".png"), replacement + QStringLiteral(".png")},
    {"Latin-1 e acute", "caf\xE9.png", QStringLiteral("caf") + escaped(0xE9) + QStringLiteral(".png"),
     QStringLiteral("caf") + replacement + QStringLiteral(".png")},
    {"a sequence cut short", "\xE2\x82.png", escaped(0xE2) + escaped(0x82) + QStringLiteral(".png"),
     replacement + replacement + QStringLiteral(".png")},
    {"an overlong slash", "\xC0\xAF", escaped(0xC0) + escaped(0xAF), replacement + replacement},
    {"an encoded surrogate", "\xED\xA0\x80", escaped(0xED) + escaped(0xA0) + escaped(0x80), QString(3, QChar(0xFFFD))},
    {"past U+10FFFF", "\xF4\x90\x80\x80", escaped(0xF4) + escaped(0x90) + escaped(0x80) + escaped(0x80),
     QString(4, QChar(0xFFFD))},
    {"a valid name holding an escape character", "\xF4\x8F\xBF\xBF",
     escaped(0xF4) + escaped(0x8F) + escaped(0xBF) + escaped(0xBF), QString::fromUtf8("\xF4\x8F\xBF\xBF")},
    {"the last character before the escapes", "\xF4\x8F\xBD\xBF", QString::fromUtf8("\xF4\x8F\xBD\xBF"),
     QString::fromUtf8("\xF4\x8F\xBD\xBF")},
    {"a path with folders", "/home/p/\xFF/shot\xFE.png",
     QStringLiteral("/home/p/") + escaped(0xFF) + QStringLiteral("/shot") + escaped(0xFE) + QStringLiteral(".png"),
     QStringLiteral("/home/p/") + replacement + QStringLiteral("/shot") + replacement + QStringLiteral(".png")},
    {"empty", "", QString(), QString()},
};

class FileNameCodecTest : public ::testing::TestWithParam<Case> {};

// A valid name that already contains an escape character must be escaped too, or two names would
// share one form. The bytes F4 8F BF BF are U+10FFFF, the escape of 0xFF, so all four are escaped
// singly; F4 8F BD BF is U+10FF7F, one below the escapes, and is kept.
TEST_P(FileNameCodecTest, DecodesToItsFormAndEncodesBackToTheSameBytes) {
    const Case& c = GetParam();
    const QString decoded = decodeFileName(c.bytes);
    EXPECT_EQ(decoded, c.decoded) << c.what;
    EXPECT_EQ(encodeFileName(decoded), c.bytes) << c.what;
    // Decoding again must give the same string, so a stored form stays stable however often it
    // makes the trip.
    EXPECT_EQ(decodeFileName(encodeFileName(decoded)), decoded) << c.what;
    EXPECT_EQ(displayFileName(decoded), c.shown) << c.what;
    // The form survives what ids go through: UTF-8 in SQLite and JSON.
    EXPECT_EQ(QString::fromUtf8(decoded.toUtf8()), decoded) << c.what;
    // Without escapes the plain UTF-8 of the string is the original name. With one it differs: the
    // byte FF decodes to U+10FFFF, whose UTF-8 is F4 8F BF BF.
    EXPECT_EQ(hasEscapedBytes(decoded), decoded.toUtf8() != c.bytes) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Names, FileNameCodecTest, ::testing::ValuesIn(cases));

// Every valid name outside the escape range keeps the form Qt gives it, so stored ids stay as they are;
// every one- and two-byte string round-trips.
TEST(FileNameCodec, KeepsQtsFormOfValidNamesAndRoundTripsEveryShortByteString) {
    // The first and last characters of the various UTF-8 lengths, plus U+FFFD itself, which is
    // valid in a name and must not be mistaken for a decoding failure.
    for (const char* valid : {"a", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xEF\xBF\xBD",
                              "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF3\xBF\xBF\xBF", "\xF4\x8F\xBD\xBF"}) {
        EXPECT_EQ(decodeFileName(valid), QFile::decodeName(valid)) << valid;
        EXPECT_FALSE(hasEscapedBytes(decodeFileName(valid))) << valid;
    }
    // Zero is left out as a first byte, since a file name can't contain it. As a second byte it
    // means that there is none, so each first byte is also tried alone.
    for (int first = 1; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            QByteArray bytes(1, char(first));
            if (second) bytes.append(char(second));
            ASSERT_EQ(encodeFileName(decodeFileName(bytes)), bytes) << first << ' ' << second;
        }
    }
}

// Other programs get the real bytes; valid names keep the URL they always had.
TEST(FileNameCodec, GivesOtherProgramsTheURLOfTheRealBytes) {
    // The escape has to become the single byte %FF. Encoding the decoded string as ordinary UTF-8
    // would give %F4%8F%BF%BF, which names another file.
    EXPECT_EQ(externalFileURL(decodeFileName("/tmp/shot \xFF.png")).toEncoded(), "file:///tmp/shot%20%FF.png");
    EXPECT_EQ(externalFileURL(decodeFileName("/tmp/\x80/a.png")).toEncoded(), "file:///tmp/%80/a.png");
    const QString valid = QString::fromUtf8("/tmp/caf\xC3\xA9 1.png");
    EXPECT_EQ(externalFileURL(valid), QUrl::fromLocalFile(valid));
}

// Files are opened and found by their bytes, where Qt's own classes would look for a substituted name.
class FileNameCodecFilesTest : public test::TempRootTest {};

TEST_F(FileNameCodecFilesTest, OpensAndFindsAFileByItsBytes) {
    // The folder goes through Qt's own encoding and the invalid byte is appended raw, so the codec
    // under test plays no part in creating the file.
    const QByteArray native = QFile::encodeName(root()) + "/shot \xFF.png";
    // Created with system calls because these take the bytes as they are. O_EXCL makes the test
    // fail if the name already exists.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "pixels", 6), 6);
    ::close(fd);
    const QString path = decodeFileName(native);
    // Qt encodes the escape as a four-byte character and so misses the file, while the codec's own
    // lookup finds it.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(fileExists(path));
    QFile file;
    ASSERT_TRUE(openFileForReading(file, path));
    EXPECT_EQ(file.readAll(), "pixels");
    // FE and FF both display as the same replacement character, yet they are different names, and
    // a lookup must not confuse them.
    EXPECT_FALSE(fileExists(decodeFileName(QFile::encodeName(root()) + "/shot \xFE.png")));
    QFile missing;
    EXPECT_FALSE(openFileForReading(missing, path + QLatin1Char('x')));
}

} // namespace
