/*
 * Tests the small JSON record that remembers the first page between launches. The first part pins
 * the exact encoding, its limits of 48 members and 64 KiB, and the rule that a faulty record is
 * refused as a whole. The second part uses real files and a symbolic link: it checks how folders
 * and a view mode become a comparable configuration, and when a saved file member may be shown
 * again under such a configuration.
 */
#include "library/CanonicalFileURL.h"
#include "library/SQLiteError.h"
#include "sources/StartupPresentationSnapshot.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace glimmerdeck::sources {
namespace {

using library::ViewMode;
using Configuration = StartupPresentationSnapshot::Configuration;
using Member = StartupPresentationSnapshot::Member;

// Puts the members and version in as raw JSON, so that a case can hold values the encoder would
// never write.
QByteArray record(const std::string& members, const std::string& version = "1") {
    return QByteArray::fromStdString(R"({"version":)" + version +
                                     R"(,"configuration":{"roots":["\/r"],"photosOnly":false,"recent":false,"photosEnabled":true},"members":)" +
                                     members + "}");
}

// Makes members with distinct ids p0, p1 and so on, so that a refusal at 49 is not caused by a
// repeated id. A count of 0 gives "[]".
std::string photoMembers(int count) {
    std::string members = "[";
    for (int i = 0; i < count; ++i) members += (i ? "," : "") + std::string(R"({"id":"photos:\/\/p)") + std::to_string(i) + R"(","photo":true})";
    return members + "]";
}

TEST(StartupPresentationSnapshotTest, EncodesCompactlyInFieldOrderWithOptionalValuesLeftOut) {
    StartupPresentationSnapshot snapshot;
    // The values are the roots, folder, photosOnly, recent and photosEnabled, in that order. The
    // folder is empty, so its key must be missing from the text below.
    snapshot.configuration = {{QStringLiteral("/a/b")}, std::nullopt, false, true, true};
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(978307201500LL, QTimeZone::utc()); // 1.5 s after 2001
    // The first member has a size and a date and the second has neither, which shows that absent
    // values lose their key and are not written as null.
    snapshot.members = {{QStringLiteral("/a/b/c.png"), false, 12, modified},
                        {QStringLiteral("photos://X"), true, std::nullopt, std::nullopt}};

    // Dates are written as seconds since the start of 2001 in UTC, hence 1.5. Slashes are escaped,
    // and the comparison is byte for byte, so a change of key order fails too.
    EXPECT_EQ(snapshot.encodedData(),
              QByteArray(R"({"version":1,"configuration":{"roots":["\/a\/b"],"photosOnly":false,"recent":true,"photosEnabled":true},)"
                         R"("members":[{"id":"\/a\/b\/c.png","photo":false,"size":12,"modified":1.5},{"id":"photos:\/\/X","photo":true}]})"));

    // The folder was left out above; setting it lets the round trip cover that optional value as
    // well.
    snapshot.configuration.folder = QStringLiteral("/a/b");
    const auto decoded = StartupPresentationSnapshot::decode(snapshot.encodedData());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->configuration, snapshot.configuration);
    EXPECT_EQ(decoded->members, snapshot.members);
}

TEST(StartupPresentationSnapshotTest, EncodingRefusesMoreThan48MembersAndTextsBeyond64KiB) {
    StartupPresentationSnapshot tooMany;
    // 49 is one more than the limit, and these ids are short, so the length limit plays no part.
    for (int i = 0; i < 49; ++i) tooMany.members.append({QStringLiteral("photos://%1").arg(i), true, {}, {}});
    StartupPresentationSnapshot tooLong;
    // The count of 48 is allowed, but the ids alone hold 48 x 1400 = 67200 characters, more than
    // the 65536 bytes of 64 KiB.
    for (int i = 0; i < 48; ++i) tooLong.members.append({QStringLiteral("/%1/").arg(i) + QString(1400, QLatin1Char('x')), false, 1, {}});
    for (const StartupPresentationSnapshot* snapshot : {&tooMany, &tooLong}) {
        try {
            (void)snapshot->encodedData();
            // Reached only if nothing was thrown. An exception of another type is not caught here
            // and fails the test by itself.
            ADD_FAILURE() << "encoded";
        } catch (const library::SQLiteError& error) {
            EXPECT_EQ(error.code(), library::SQLiteError::Code::encodingError);
        }
    }
    // Back to 48 members, the largest count allowed, which must both encode and decode.
    tooMany.members.removeLast();
    EXPECT_TRUE(StartupPresentationSnapshot::decode(tooMany.encodedData()));
}

TEST(StartupPresentationSnapshotTest, DecodingGivesNothingForAnyRecordItCannotTrust) {
    // Each row is one record and whether it decodes. The refused ones give no snapshot at all, not
    // one with the faulty part left out.
    const struct {
        const char* name;
        QByteArray data;
        bool decodes;
    } cases[] = {
        {"48 members", record(photoMembers(48)), true},
        {"null folder, size and date", record(R"([{"id":"\/r\/a.png","photo":false,"size":null,"modified":null}])").replace(R"("roots")", R"("folder":null,"roots")"), true},
        {"keys it does not use", record(R"([{"id":"\/r\/a.png","photo":false,"extra":[1]}])"), true},
        {"version 2", record("[]", "2"), false},
        {"49 members", record(photoMembers(49)), false},
        {"two members sharing an id", record(R"([{"id":"\/r\/a.png","photo":false},{"id":"\/r\/a.png","photo":false}])"), false},
        {"photo given as a number", record(R"([{"id":"\/r\/a.png","photo":0}])"), false},
        {"member without id", record(R"([{"photo":false}])"), false},
        {"size with a fraction", record(R"([{"id":"\/r\/a.png","photo":false,"size":1.5}])"), false},
        {"configuration without recent", QByteArray(R"({"version":1,"configuration":{"roots":[],"photosOnly":false,"photosEnabled":true},"members":[]})"), false},
        {"not JSON", QByteArray("{\"version\":1,"), false},
        {"beyond 64 KiB", record(R"([{"id":")" + std::string(65536, 'x') + R"(","photo":false}])"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(StartupPresentationSnapshot::decode(c.data).has_value(), c.decodes) << c.name;
}

class StartupPresentationConfigurationTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // "b" is made before the link that points to it. The link gives the tests a second path to
        // the same folder, so canonical and plain paths can be told apart.
        QDir().mkpath(path(QStringLiteral("b/inner")));
        QDir().mkpath(path(QStringLiteral("a")));
        QFile::link(path(QStringLiteral("b")), path(QStringLiteral("link")));
    }
    QUrl url(const char* relative) const { return QUrl::fromLocalFile(path(QString::fromLatin1(relative))); }
    QString canonical(const char* relative) const { return library::canonicalFilePath(path(QString::fromLatin1(relative))); }
};

TEST_F(StartupPresentationConfigurationTest, TakesSortedCanonicalRootsAndTheViewsStartupScope) {
    // Given in the wrong order, through the link and with a trailing slash. The expected roots are
    // "a" and "b": sorted, with the link resolved and the slash gone.
    const QList<QUrl> folders{url("link/"), url("a")};
    const QStringList roots{canonical("a"), canonical("b")};
    const struct {
        const char* name;
        ViewMode mode;
        std::optional<QUrl> selected;
        Configuration expected;
    } cases[] = {
        {"all screenshots", ViewMode::allScreenshots(), std::nullopt, {roots, std::nullopt, false, false, true}},
        {"photos library", ViewMode::photosLibrary(), std::nullopt, {roots, std::nullopt, true, false, true}},
        {"recent", ViewMode::recent(), std::nullopt, {roots, std::nullopt, false, true, true}},
        {"folder of the view", ViewMode::folder(url("link/inner/")), std::nullopt, {roots, canonical("b/inner"), false, false, true}},
        {"selected folder first", ViewMode::folder(url("a")), url("link"), {roots, canonical("b"), false, false, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StartupPresentationSnapshot::makeConfiguration(folders, c.mode, c.selected, true), c.expected) << c.name;
    }
    // Two different spellings of the same folders must match, otherwise a saved page would be
    // thrown away just because of order or a link.
    EXPECT_TRUE(StartupPresentationSnapshot::makeConfiguration({url("a"), url("b")}, ViewMode::recent(), std::nullopt, false)
                    .matches(StartupPresentationSnapshot::makeConfiguration(folders, ViewMode::recent(), std::nullopt, false)));
    // These two differ only in whether photos are enabled, which is enough to make them not match.
    EXPECT_FALSE(StartupPresentationSnapshot::makeConfiguration(folders, ViewMode::recent(), std::nullopt, false)
                     .matches(StartupPresentationSnapshot::makeConfiguration(folders, ViewMode::recent(), std::nullopt, true)));
}

TEST_F(StartupPresentationConfigurationTest, RestoresAFileMemberOnlyWhileItIsStillTheSavedImage) {
    // The files must exist before memberOf() runs, because the cases below read the size and
    // modification time of the members made from them.
    test::writeImage(test::twoToneImage(8, 8), path(QStringLiteral("b/inner/shot.png")));
    // PNG bytes under an upper-case HEIC name: the case of the extension must not matter, and
    // neither must contents of another format.
    test::writeBytes(path(QStringLiteral("b/inner/upper.HEIC")), test::pngBytes(test::twoToneImage(8, 8)));
    test::writeBytes(path(QStringLiteral("b/notes.txt")), QByteArray("text"));
    test::writeImage(test::twoToneImage(8, 8), path(QStringLiteral("b/.hidden.png")));
    test::writeImage(test::twoToneImage(8, 8), path(QStringLiteral("b/top.png")));
    test::writeImage(test::twoToneImage(8, 8), path(QStringLiteral("a/elsewhere.png")));
    const auto memberOf = [this](const char* relative) {
        return Member::of(library::ScreenshotSource(library::CustomAsset(url(relative))));
    };
    const Configuration inB{{canonical("b")}, std::nullopt, false, false, false};
    // The same root as above, narrowed to a folder inside it: "b/top.png" lies within the root but
    // outside this folder.
    const Configuration inInner{{canonical("b")}, canonical("b/inner"), false, false, false};
    const Configuration photosOnly{{canonical("b")}, std::nullopt, true, false, false};
    // Takes the member by value, so each row alters its own copy and "shot" stays as it was for
    // the other rows.
    const auto changed = [](Member member, const std::function<void(Member&)>& change) {
        change(member);
        return member;
    };
    const Member shot = memberOf("b/inner/shot.png");
    const struct {
        const char* name;
        Member member;
        Configuration configuration;
        bool restored;
    } cases[] = {
        {"saved image", shot, inB, true},
        {"inside the selected folder", shot, inInner, true},
        {"upper-case HEIC", memberOf("b/inner/upper.HEIC"), inB, true},
        {"not an image", memberOf("b/notes.txt"), inB, false},
        {"hidden", memberOf("b/.hidden.png"), inB, false},
        {"outside the roots", memberOf("a/elsewhere.png"), inB, false},
        {"outside the selected folder", memberOf("b/top.png"), inInner, false},
        {"photos-only view", shot, photosOnly, false},
        {"a folder", changed(shot, [this](Member& m) { m.id = canonical("b/inner"); }), inB, false},
        {"not canonical", changed(shot, [this](Member& m) { m.id = path(QStringLiteral("link/inner/shot.png")); }), {{path(QStringLiteral("link"))}, std::nullopt, false, false, false}, false},
        {"one byte more", changed(shot, [](Member& m) { m.size = *m.size + 1; }), inB, false},
        {"another modification time", changed(shot, [](Member& m) { m.modified = m.modified->addSecs(1); }), inB, false},
        {"no modification time", changed(shot, [](Member& m) { m.modified.reset(); }), inB, false},
        {"no size", changed(shot, [](Member& m) { m.size.reset(); }), inB, false},
        {"missing file", changed(shot, [this](Member& m) { m.id = canonical("b") + QStringLiteral("/gone.png"); }), inB, false},
    };
    for (const auto& c : cases) {
        // The member is checked against the disk and the configuration together; a row fails to
        // restore if either disagrees.
        const auto restored = c.member.fileAsset(c.configuration);
        ASSERT_EQ(restored.has_value(), c.restored) << c.name;
        // Refused rows have no asset to look into, so the id is compared only for restored ones.
        if (restored) {
            EXPECT_EQ(restored->id, c.member.id) << c.name;
        }
    }
}

} // namespace
} // namespace glimmerdeck::sources
