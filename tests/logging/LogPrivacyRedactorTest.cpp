#include "logging/LogPrivacyRedactor.h"

#include <gtest/gtest.h>

namespace glimmerdeck {
namespace {

struct RedactCase {
    const char* name;
    QString message;
    QString expected;
};

void PrintTo(const RedactCase& c, std::ostream* os) { *os << c.name; }

class Redact : public ::testing::TestWithParam<RedactCase> {};

TEST_P(Redact, GivesTheSafeForm) {
    EXPECT_EQ(LogPrivacyRedactor::redact(GetParam().message), GetParam().expected);
}

#define ROW(name, in, out) RedactCase{name, QString::fromUtf8(in), QString::fromUtf8(out)}

INSTANTIATE_TEST_SUITE_P(
    Table, Redact,
    ::testing::Values(
        ROW("empty", "", ""),
        ROW("email", "sent to jane.doe@example.com today", "sent to [PII_EMAIL] today"),
        ROW("httpsUrl", "fetch https://example.com/x?y=1", "fetch [PII_URL]"),
        ROW("customScheme", "open myapp://thing/42 now", "open [PII_URL] now"),
        ROW("phone", "call 555-123-4567", "call [PII_PHONE]"),
        ROW("card", "card 4111 1111 1111 1111 declined", "card [PII_ACCOUNT] declined"),
        ROW("secretKeyword", "auth token=abcdef123456, retry", "auth [PII_SECRET], retry"),
        ROW("secretPrefix", "key sk-abcdefghijklmnop1234", "key [PII_SECRET]"),
        ROW("photosId", "Loaded photos://ABC-123/L0/001, next", "Loaded [ASSET_ID], next"),
        ROW("localIdentifier", "asset 6F9619FF-8B86-D011-B42D-00C04FC964FF/L0/001 ok", "asset [ASSET_ID] ok"),
        ROW("bareUuid", "id 6F9619FF-8B86-D011-B42D-00C04FC964FF done", "id [IDENTIFIER] done"),
        ROW("hex24", "hash 0123456789abcdef01234567 end", "hash [IDENTIFIER] end"),
        ROW("hex23Stays", "hash 0123456789abcdef0123456 end", "hash 0123456789abcdef0123456 end"),
        ROW("usersQuoted", "Opening \"/Users/jane/Pictures/Shot 1.png\" now", "Opening [LOCAL_PATH] now"),
        ROW("volumesSingleQuoted", "Opening '/Volumes/Disk/a b' now", "Opening [LOCAL_PATH] now"),
        ROW("usersImageThenWords", "Saved /Users/jane/Desktop/shot.png to library", "Saved [LOCAL_PATH] to library"),
        ROW("privateColon", "Failed at /private/var/folders/x: denied", "Failed at [LOCAL_PATH]: denied"),
        ROW("homeQuoted", "Opening \"/home/jane/Pictures/Shot 1.png\" now", "Opening [LOCAL_PATH] now"),
        ROW("homeImageThenWords", "Saved /home/jane/Pictures/shot.png to library", "Saved [LOCAL_PATH] to library"),
        ROW("homeColon", "Failed at /home/jane/My Folder: permission denied", "Failed at [LOCAL_PATH]: permission denied"),
        ROW("mediaComma", "Scanning /media/usb/Screens, 12 files", "Scanning [LOCAL_PATH], 12 files"),
        ROW("mntEmDash", "Moved /mnt/data/a \xE2\x80\x94 done", "Moved [LOCAL_PATH] \xE2\x80\x94 done"),
        ROW("runMediaToEnd", "Watching /run/media/jane/disk/Shots", "Watching [LOCAL_PATH]"),
        ROW("srvBlanksToEnd", "Path /srv/share/my screens are here", "Path [LOCAL_PATH]"),
        ROW("rootTmpVar", "/root/x, /tmp/y; /var/lib/z", "[LOCAL_PATH], [LOCAL_PATH]; [LOCAL_PATH]"),
        ROW("tilde", "~/Pictures/Screens: done", "[LOCAL_PATH]: done"),
        ROW("fileUrl", "at file:///home/jane/a.heic", "at [LOCAL_PATH]"),
        ROW("otherRootStays", "binary /opt/tool/bin ready", "binary /opt/tool/bin ready"),
        ROW("filenameKey", "Saving filename=My Screen Shot.png", "Saving filename=[FILE_NAME]"),
        ROW("quotedName", "Renamed 'old name.txt' ok", "Renamed [FILE_NAME] ok"),
        ROW("bareName", "Loaded model.gguf in 2s", "Loaded [FILE_NAME] in 2s"),
        ROW("decimalStays", "ratio 12.5 ok", "ratio 12.5 ok"),
        ROW("oneLetterExtensionStays", "value x.y ok", "value x.y ok"),
        // Phone numbers outside the North American form.
        ROW("phoneInternationalUK", "call +44 20 7946 0958 now", "call [PII_PHONE] now"),
        ROW("phoneInternationalTrunk", "call +44 (0)20 7946 0958.", "call [PII_PHONE]."),
        ROW("phoneInternationalDE", "Tel. +49 30 12345678, Fax", "Tel. [PII_PHONE], Fax"),
        ROW("phoneInternationalFR", "ring +33 1 23 45 67 89", "ring [PII_PHONE]"),
        ROW("phoneBracketedNational", "call (020) 7946 0958 now", "call [PII_PHONE] now"),
        ROW("phoneBracketedNationalDE", "Tel. (030) 12345678", "Tel. [PII_PHONE]"),
        // JSON web tokens, after "Bearer" and anywhere else.
        ROW("jwtAfterBearer",
            "Authorization: Bearer eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0."
            "dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U sent",
            "Authorization: Bearer [PII_SECRET] sent"),
        ROW("jwtAnywhere", "cached eyJhbGciOiJub25lIn0.eyJzdWIiOiJhIn0. for later", "cached [PII_SECRET] for later"),
        // Values of keys whose names say they are secret; the name stays.
        ROW("awsSecretKey", "aws_secret_access_key=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
            "aws_secret_access_key=[PII_SECRET]"),
        ROW("jsonClientSecret", "{\"client_secret\": \"s3cr3t value\", \"n\": 1}",
            "{\"client_secret\": [PII_SECRET], \"n\": 1}"),
        ROW("camelAccessToken", "accessToken=abc123&x", "accessToken=[PII_SECRET]"),
        ROW("upperPassword", "DB_PASSWORD=hunter2 set", "DB_PASSWORD=[PII_SECRET] set"),
        ROW("passwdColon", "passwd: 'pw 1'", "passwd: [PII_SECRET]"),
        ROW("shortApiKey", "apikey: abc", "apikey: [PII_SECRET]"),
        ROW("privateKey", "private-key=MIIEvQ; next", "private-key=[PII_SECRET]; next"),
        ROW("credentials", "credentials=user:pw", "credentials=[PII_SECRET]"),
        // A path never swallows a placeholder put in before it.
        ROW("pathWithExtensionBeforeUrl", "Uploading /tmp/export.zip to https://example.com/u?token=abc123",
            "Uploading [LOCAL_PATH] to [PII_URL]"),
        ROW("pathBeforeUrl", "Copied /tmp/exports to https://example.com/u", "Copied [LOCAL_PATH] [PII_URL]"),
        ROW("imagePathAfterUrl", "Sent /tmp/a.zip to https://example.com/u as shot.png",
            "Sent [LOCAL_PATH] to [PII_URL] as [FILE_NAME]"),
        // Ordinary numbers and names stay.
        ROW("versionStays", "version 1.2.3 ready", "version 1.2.3 ready"),
        ROW("timeStays", "at 12:30:45 done", "at 12:30:45 done"),
        ROW("isoDateStays", "on 2024-01-15 done", "on 2024-01-15 done"),
        ROW("isoTimestampStays", "at 2024-01-15T12:30:45+02:00 done", "at 2024-01-15T12:30:45+02:00 done"),
        ROW("plainNumberStays", "count 1234 of 56789", "count 1234 of 56789"),
        ROW("hexColourStays", "colour #FF00AA", "colour #FF00AA"),
        ROW("signedNumberStays", "delta +42 items, +7 more", "delta +42 items, +7 more"),
        ROW("bracketedCountStays", "retried (3) 1234 times", "retried (3) 1234 times"),
        ROW("tokenCountsStay", "max_tokens=512, tokenizer: bpe", "max_tokens=512, tokenizer: bpe"),
        ROW("tokenIndexSizeStays", "ocrText=4 tokenIndex=120 tokenCount: 7", "ocrText=4 tokenIndex=120 tokenCount: 7"),
        ROW("tokenIdStillSecret", "tokenId=abc123", "tokenId=[PII_SECRET]"),
        ROW("prefixOfJwtStays", "eyJhbGciOiJub25lIn0 alone", "eyJhbGciOiJub25lIn0 alone")),
    [](const auto& info) { return std::string(info.param.name); });

#undef ROW

TEST(LogPrivacyRedactorTest, AllSeventeenReplacementsCompile) {
    EXPECT_EQ(LogPrivacyRedactor::replacements().size(), 17u);
}

TEST(LogPrivacyRedactorTest, StableTokenIsTheSha256Prefix) {
    // SHA-256("abc") = ba7816bf 8f01cfea ...
    EXPECT_EQ(LogPrivacyRedactor::stableToken(QStringLiteral("abc"), QStringLiteral("folder")),
              QStringLiteral("folder#ba7816bf"));
    EXPECT_EQ(LogPrivacyRedactor::stableToken(QStringLiteral("abc"), QStringLiteral("item")),
              QStringLiteral("item#ba7816bf"));
    EXPECT_NE(LogPrivacyRedactor::stableToken(QStringLiteral("abd"), QStringLiteral("item")),
              QStringLiteral("item#ba7816bf"));
}

TEST(LogPrivacyRedactorTest, FileReferenceTable) {
    const auto token = [](const char* path) {
        return LogPrivacyRedactor::stableToken(QString::fromUtf8(path), QStringLiteral("file"));
    };
    struct Row {
        QString input;
        QString expected;
    };
    const Row rows[] = {
        {QStringLiteral("/home/u/a/../Shot.PNG"), token("/home/u/Shot.PNG") + QStringLiteral(" [png]")},
        {QStringLiteral("/home/u//./clip.mp4"), token("/home/u/clip.mp4")},
        {QStringLiteral("/home/u/x.abcdefghijk"), token("/home/u/x.abcdefghijk")},
        {QStringLiteral("/home/u/x.abcdefghij"), token("/home/u/x.abcdefghij") + QStringLiteral(" [abcdefghij]")},
        {QStringLiteral("/home/u/noext"), token("/home/u/noext")},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(LogPrivacyRedactor::redactedFileReference(row.input), row.expected) << row.input.toStdString();
    }
    EXPECT_EQ(LogPrivacyRedactor::redactedFileReference(QUrl::fromLocalFile(QStringLiteral("/home/u/Shot.PNG"))),
              token("/home/u/Shot.PNG") + QStringLiteral(" [png]"));
}

} // namespace
} // namespace glimmerdeck
