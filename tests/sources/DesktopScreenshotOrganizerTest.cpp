/*
 * Checks how loose files on a Desktop folder are recognised as screenshots, listed, marked and
 * moved into its Screenshots subfolder. A file qualifies through its name, a one-byte marker
 * attribute or the system's capture flag, and must also be a regular image file. The fixture
 * builds a Desktop under a temporary root, and its helpers write images, set and read extended
 * attributes, and run the asynchronous organizer to its end. Tests read a file's bytes before the
 * run and compare them afterwards at the destination, because the source path is gone once the
 * move succeeds.
 */
#include "core/AsyncKit.h"
#include "library/ScreenshotFileIdentity.h"
#include "platform/fileattributes/FileAttributes.h"
#include "sources/DesktopScreenshotOrganizer.h"
#include "sources/FolderListing.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/xattr.h>

namespace glimmerdeck::sources {
namespace {

using Organizer = DesktopScreenshotOrganizer;

// The dots inside the time matter: a number added for a taken name must go before the last ".png",
// giving "Screenshot 2024-05-01 at 10.15.22 (1).png".
const QString kShot = QStringLiteral("Screenshot 2024-05-01 at 10.15.22.png");

// A file that can't be opened reads as empty, the same as an empty file. Comparisons therefore
// need one side known to hold real bytes, or two missing files would count as equal.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A binary property list whose only object is the Boolean `value`.
QByteArray binaryPropertyList(bool value) {
    // The eight header bytes put the object at offset 8 and the offset table at 9, so the trailer
    // starts at 10 and the whole list is 42 bytes long.
    QByteArray bytes("bplist00");
    bytes.append(char(value ? 0x09 : 0x08)); // the object, at offset 8
    bytes.append(char(8));                   // offset table: one one-byte entry
    QByteArray trailer(32, '\0');
    // The trailer's counts and offsets from byte 8 on are eight-byte big-endian numbers, so a
    // small value sits in the last byte of its field: 15 for the object count, 31 for the table
    // offset.
    trailer[6] = 1;  // offset size
    trailer[7] = 1;  // object reference size
    trailer[15] = 1; // one object
    trailer[31] = 9; // offset table at 9; top object 0
    return bytes + trailer;
}

class DesktopScreenshotOrganizerTest : public test::TempRootTest {
protected:
    // Only the Desktop is made here. Screenshots is left out so that each test decides what, if
    // anything, stands at that name before organizing.
    void SetUp() override {
        TempRootTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(desktop()));
    }

    QString desktop() const { return path(QStringLiteral("home/Desktop")); }
    QUrl desktopURL() const { return QUrl::fromLocalFile(desktop()); }
    QString onDesktop(const QString& name) const { return QDir(desktop()).filePath(name); }
    // An empty name gives the Screenshots folder itself with a trailing slash, which the tests use
    // to ask whether the folder exists or to create it.
    QString inScreenshots(const QString& name) const {
        return QDir(desktop()).filePath(QStringLiteral("Screenshots/") + name);
    }

    // A real PNG whose pixels tell the files apart.
    QString image(const QString& path, QColor color = Qt::red) const {
        // Two images of the same colour can't be told apart by their bytes, so a test that checks
        // which file ended up where must pass different colours. The path is returned so that
        // calls can be nested.
        test::writeImage(test::twoToneImage(8, 6, color, Qt::white), path, "png");
        return path;
    }
    // Flags of 0 create the attribute or replace an existing one. A failed ASSERT leaves only this
    // helper, not the calling test, which then goes on without the attribute. The temporary root
    // must lie on a file system that takes these attributes.
    void setAttribute(const QString& path, const char* name, const QByteArray& value) const {
        ASSERT_EQ(::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0), 0);
    }
    // Reads the link itself rather than its target. A missing attribute and one longer than the
    // 16-byte buffer both give no value, since the call fails for either. The buffer is cut to the
    // size read, so a one-byte marker compares equal to a one-byte array.
    static std::optional<QByteArray> marker(const QString& path) {
        QByteArray value(16, '\0');
        const ssize_t size = ::lgetxattr(QFile::encodeName(path).constData(), Organizer::kRenamedScreenshotAttribute,
                                         value.data(), size_t(value.size()));
        if (size < 0) return std::nullopt;
        value.truncate(size);
        return value;
    }
    // Records a failure and returns a default identity when the attributes can't be read, because
    // a function that returns a value can't use ASSERT. The test then carries on, so its later
    // failures may only be consequences.
    static library::ScreenshotFileIdentity identityOf(const QString& path) {
        const auto attributes = platform::readFileAttributes(path);
        const auto identity = attributes ? library::ScreenshotFileIdentity::of(*attributes) : std::nullopt;
        EXPECT_TRUE(identity) << path.toStdString();
        return identity.value_or(library::ScreenshotFileIdentity{});
    }
    static bool isScreenshot(const QString& path) { return Organizer::isScreenshotFile(QUrl::fromLocalFile(path)); }

    // Names are taken relative to the Desktop, so "Folder/x.png" reaches a nested file, and a name
    // needs no file behind it. An exception from the run comes out of this call, which the
    // obstacle test relies on.
    Organizer::Result organize(const QStringList& names, CancellationToken token = {}) const {
        QList<QUrl> files;
        for (const QString& name : names) files.append(QUrl::fromLocalFile(onDesktop(name)));
        return blockingWait(Organizer::organize(files, desktopURL(), token));
    }
};

// Case is ignored, but the pattern starts at the beginning of the name and its date fields have
// fixed widths: "2024-5-1" lacks digits and "2024051" has seven instead of eight. A suffix such as
// " (2)" or "_edited" is allowed.
TEST_F(DesktopScreenshotOrganizerTest, DefaultScreenshotNames) {
    const struct {
        const char* name;
        bool screenshot;
    } rows[] = {
        {"Screenshot 2024-05-01 at 10.15.22.png", true},
        {"screen shot 2019-01-31 at 9.00.00 am.png", true},
        {"Screenshot 2024-03-05 at 10.11.12 (2).png", true},
        {"Screenshot from 2024-05-01 10-15-22.png", true},
        {"SCREENSHOT FROM 2024-05-01 10-15-22 (3).png", true},
        {"Screenshot_20240501_101522.png", true},
        {"screenshot_20240501_101522_edited.png", true},
        {"Screenshot 2024-5-1 at 10.png", false},
        {"Screenshot 2024-05-01 at .png", false},
        {"Screenshot from 2024-05-01 10-15.png", false},
        {"Screenshot_2024051_101522.png", false},
        {"My Screenshot 2024-05-01 at 10.15.22.png", false},
        {"Invoice total.png", false},
    };
    for (const auto& row : rows) {
        // Every row gets a real image without attributes, so the name alone decides the answer and
        // a refusal can't come from a missing or unreadable file.
        const QString file = image(onDesktop(QString::fromUtf8(row.name)));
        EXPECT_EQ(isScreenshot(file), row.screenshot) << row.name;
    }
}

TEST_F(DesktopScreenshotOrganizerTest, OnlyRegularReadableImages) {
    // The accepted file is the control. The names below have the same shape and differ only in the
    // hour, so each refusal must come from what is, or isn't, at the path.
    const QString shot = image(onDesktop(kShot));
    EXPECT_TRUE(isScreenshot(shot));

    const QString text = onDesktop(QStringLiteral("Screenshot 2024-05-01 at 11.00.00.png"));
    test::writeBytes(text, "not an image at all");
    EXPECT_FALSE(isScreenshot(text));

    const QString link = onDesktop(QStringLiteral("Screenshot 2024-05-01 at 12.00.00.png"));
    // The link points at the accepted screenshot, so following it would give true.
    ASSERT_TRUE(QFile::link(shot, link));
    EXPECT_FALSE(isScreenshot(link));

    ASSERT_TRUE(QDir().mkpath(onDesktop(QStringLiteral("Screenshot 2024-05-01 at 13.00.00.png"))));
    EXPECT_FALSE(isScreenshot(onDesktop(QStringLiteral("Screenshot 2024-05-01 at 13.00.00.png"))));
    // Nothing was created at 14.00.00: a fitting name without a file is refused.
    EXPECT_FALSE(isScreenshot(onDesktop(QStringLiteral("Screenshot 2024-05-01 at 14.00.00.png"))));
}

TEST_F(DesktopScreenshotOrganizerTest, TheMarkerCountsOnlyAsOneByte) {
    // None of these names looks like a screenshot's, so only the marker can make the answer true.
    // The two-byte value shows that the attribute's mere presence isn't enough, and the unmarked
    // file shows that the images don't qualify by themselves.
    const QString one = image(onDesktop(QStringLiteral("Invoice total.png")));
    const QString two = image(onDesktop(QStringLiteral("Invoice subtotal.png")));
    const QString plain = image(onDesktop(QStringLiteral("Invoice.png")));
    setAttribute(one, Organizer::kRenamedScreenshotAttribute, QByteArray(1, '\x01'));
    setAttribute(two, Organizer::kRenamedScreenshotAttribute, QByteArray("\x01\x01", 2));
    EXPECT_TRUE(isScreenshot(one));
    EXPECT_FALSE(isScreenshot(two));
    EXPECT_FALSE(isScreenshot(plain));
}

TEST_F(DesktopScreenshotOrganizerTest, ScreenCaptureFlagValues) {
    // Text must be exactly "1", so a trailing newline already spoils it. A property list must hold
    // a Boolean: the string "1" in XML is refused. The cut binary keeps 30 of 42 bytes and so
    // loses part of its trailer.
    const struct {
        const char* label;
        QByteArray value;
        bool capture;
    } rows[] = {
        {"text 1", QByteArray("1"), true},
        {"text 0", QByteArray("0"), false},
        {"text 1 and a newline", QByteArray("1\n"), false},
        {"empty", QByteArray(), false},
        {"binary true", binaryPropertyList(true), true},
        {"binary false", binaryPropertyList(false), false},
        {"binary cut short", binaryPropertyList(true).left(30), false},
        {"xml true", QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><true/></plist>"), true},
        {"xml false", QByteArray("<plist version=\"1.0\"><false/></plist>"), false},
        {"xml string", QByteArray("<plist version=\"1.0\"><string>1</string></plist>"), false},
    };
    int index = 0;
    for (const auto& row : rows) {
        // The numbered name matches no screenshot pattern, so both checks below depend on the flag
        // alone. A new file for each row keeps an earlier row's attribute from leaking in.
        const QString file = image(onDesktop(QStringLiteral("Picture %1.png").arg(index++)));
        setAttribute(file, Organizer::kScreenCaptureAttribute, row.value);
        EXPECT_EQ(Organizer::isScreenCapture(QUrl::fromLocalFile(file)), row.capture) << row.label;
        EXPECT_EQ(isScreenshot(file), row.capture) << row.label;
    }
    EXPECT_FALSE(Organizer::isScreenCapture(QUrl::fromLocalFile(onDesktop(QStringLiteral("missing.png")))));
}

TEST_F(DesktopScreenshotOrganizerTest, MarksOnlyTheFileTheIdentityNames) {
    const QString file = image(onDesktop(QStringLiteral("Invoice total.png")));
    const auto identity = identityOf(file);

    // Each altered copy differs from the true identity in one number, which shows that inode and
    // device are both compared. These calls must come before the matching one, since after it the
    // marker would be there anyway.
    auto otherInode = identity;
    ++otherInode.inode;
    Organizer::markRenamedScreenshot(QUrl::fromLocalFile(file), otherInode);
    EXPECT_FALSE(marker(file));
    auto otherDevice = identity;
    ++otherDevice.device;
    Organizer::markRenamedScreenshot(QUrl::fromLocalFile(file), otherDevice);
    EXPECT_FALSE(marker(file));

    Organizer::markRenamedScreenshot(QUrl::fromLocalFile(file), identity);
    EXPECT_EQ(marker(file), QByteArray(1, '\x01'));
    EXPECT_TRUE(isScreenshot(file));

    // A link to the file is never followed.
    const QString target = image(onDesktop(QStringLiteral("Receipt.png")));
    const QString link = onDesktop(QStringLiteral("Receipt link.png"));
    ASSERT_TRUE(QFile::link(target, link));
    // The identity is the target's own, so a mismatch against the file behind the link can't be
    // what stops the marking.
    Organizer::markRenamedScreenshot(QUrl::fromLocalFile(link), identityOf(target));
    EXPECT_FALSE(marker(target));

    // The system's flag already says what the marker would.
    const QString flagged = image(onDesktop(QStringLiteral("Flagged.png")));
    setAttribute(flagged, Organizer::kScreenCaptureAttribute, "1");
    Organizer::markRenamedScreenshot(QUrl::fromLocalFile(flagged), identityOf(flagged));
    EXPECT_FALSE(marker(flagged));
}

TEST_F(DesktopScreenshotOrganizerTest, ListsVisibleScreenshotsInNaturalOrder) {
    // Numbers compare by value and case is ignored: plain character order would put 10 before 2
    // and the lower-case name last. The hidden file, the ordinary name and the file inside Folder
    // must all be left out.
    image(onDesktop(QStringLiteral("Screenshot 2024-05-01 at 10.png")));
    image(onDesktop(QStringLiteral("Screenshot 2024-05-01 at 2.png")));
    image(onDesktop(QStringLiteral("screenshot 2024-05-01 at 3.png")));
    image(onDesktop(QStringLiteral(".Screenshot 2024-05-01 at 1.png")));
    image(onDesktop(QStringLiteral("Holiday.png")));
    ASSERT_TRUE(QDir().mkpath(onDesktop(QStringLiteral("Folder"))));
    image(onDesktop(QStringLiteral("Folder/Screenshot 2024-05-01 at 4.png")));

    const QList<QUrl> listed = blockingWait(Organizer::listDesktopScreenshots(desktopURL()));
    QStringList names;
    for (const QUrl& url : listed) names.append(url.fileName());
    EXPECT_EQ(names, (QStringList{QStringLiteral("Screenshot 2024-05-01 at 2.png"),
                                  QStringLiteral("screenshot 2024-05-01 at 3.png"),
                                  QStringLiteral("Screenshot 2024-05-01 at 10.png")}));
    // An index past the end gives an empty URL here, so an empty list fails the check instead of
    // stopping the program.
    EXPECT_EQ(listed.value(0).toLocalFile(), onDesktop(QStringLiteral("Screenshot 2024-05-01 at 2.png")));

    // A missing folder must raise an error carrying the system's number, not return an empty list
    // that looks like a Desktop without screenshots.
    try {
        blockingWait(Organizer::listDesktopScreenshots(QUrl::fromLocalFile(path(QStringLiteral("home/Nowhere")))));
        ADD_FAILURE() << "a missing folder was listed";
    } catch (const FolderListing::Error& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
}

TEST_F(DesktopScreenshotOrganizerTest, MovesIntoScreenshotsCreatingItAndNumberingTakenNames) {
    const QString first = image(onDesktop(kShot), Qt::red);
    const QString second = image(onDesktop(QStringLiteral("Screenshot_20240501_101522.png")), Qt::green);
    const QByteArray firstBytes = contents(first);
    ASSERT_FALSE(QFile::exists(inScreenshots({})));

    const auto result = organize({kShot, QStringLiteral("Screenshot_20240501_101522.png")});
    EXPECT_EQ(result.movedCount, 2);
    EXPECT_EQ(result.renamedCount, 0);
    EXPECT_EQ(result.failedCount, 0);
    EXPECT_EQ(result.destination.toLocalFile(), onDesktop(QStringLiteral("Screenshots")));
    EXPECT_EQ(contents(inScreenshots(kShot)), firstBytes);
    EXPECT_TRUE(QFile::exists(inScreenshots(QStringLiteral("Screenshot_20240501_101522.png"))));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(second));

    // The same name again arrives numbered.
    const QByteArray againBytes = contents(image(onDesktop(kShot), Qt::blue));
    const auto again = organize({kShot});
    EXPECT_EQ(again.movedCount, 1);
    // A renamed file counts in both totals, so renamed is a part of moved and not a separate
    // outcome.
    EXPECT_EQ(again.renamedCount, 1);
    EXPECT_EQ(contents(inScreenshots(QStringLiteral("Screenshot 2024-05-01 at 10.15.22 (1).png"))), againBytes);
    EXPECT_EQ(contents(inScreenshots(kShot)), firstBytes);
}

// Whatever sits at a candidate name when the move happens, even one that appeared after the listing,
// stays as it is: the move and the test for a free name are one step.
TEST_F(DesktopScreenshotOrganizerTest, AnEntryAtTheCandidateNameIsNeverOverwritten) {
    const QString moving = image(onDesktop(kShot), Qt::red);
    const QByteArray movingBytes = contents(moving);
    ASSERT_TRUE(QDir().mkpath(inScreenshots({})));
    const QString plain = image(inScreenshots(kShot), Qt::green);
    const QString one = image(inScreenshots(QStringLiteral("Screenshot 2024-05-01 at 10.15.22 (1).png")), Qt::blue);
    const QByteArray plainBytes = contents(plain);
    const QByteArray oneBytes = contents(one);
    // A dangling link holds a name too.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("nowhere")),
                            inScreenshots(QStringLiteral("Screenshot 2024-05-01 at 10.15.22 (2).png"))));

    // The plain name, (1) and (2) are all taken, so the file lands at (3). The renamed count is
    // still 1, as it counts files and not the names tried.
    const auto result = organize({kShot});
    EXPECT_EQ(result.movedCount, 1);
    EXPECT_EQ(result.renamedCount, 1);
    EXPECT_EQ(contents(plain), plainBytes);
    EXPECT_EQ(contents(one), oneBytes);
    EXPECT_EQ(contents(inScreenshots(QStringLiteral("Screenshot 2024-05-01 at 10.15.22 (3).png"))), movingBytes);
}

TEST_F(DesktopScreenshotOrganizerTest, FilesNotLooseOnTheDesktopOrNoScreenshotsFail) {
    ASSERT_TRUE(QDir().mkpath(onDesktop(QStringLiteral("Folder"))));
    // This file has an accepted name and is a real image, so only its place inside Folder can make
    // it fail.
    const QString nested = image(onDesktop(QStringLiteral("Folder/") + kShot));
    const QString holiday = image(onDesktop(QStringLiteral("Holiday.png")));
    image(onDesktop(kShot));

    // The three failures are a nested file, an ordinary image and a name with no file behind it.
    // The valid screenshot comes last, which shows that a failed file doesn't end the run.
    const auto result = organize({QStringLiteral("Folder/") + kShot, QStringLiteral("Holiday.png"),
                                  QStringLiteral("Screenshot 2024-05-01 at 23.59.59.png"), kShot});
    EXPECT_EQ(result.movedCount, 1);
    EXPECT_EQ(result.renamedCount, 0);
    EXPECT_EQ(result.failedCount, 3);
    EXPECT_TRUE(QFile::exists(nested));
    EXPECT_TRUE(QFile::exists(holiday));
    EXPECT_TRUE(QFile::exists(inScreenshots(kShot)));
}

TEST_F(DesktopScreenshotOrganizerTest, ScreenshotsThatIsNoFolderStopsTheRun) {
    const struct {
        const char* label;
        // A plain function pointer takes only lambdas without captures, so both paths are passed
        // in as arguments.
        void (*occupy)(const QString& screenshots, const QString& elsewhere);
    } rows[] = {
        {"regular file", [](const QString& screenshots, const QString&) { test::writeBytes(screenshots, "a note"); }},
        {"link to a folder",
         [](const QString& screenshots, const QString& elsewhere) {
             ASSERT_TRUE(QDir().mkpath(elsewhere));
             ASSERT_TRUE(QFile::link(elsewhere, screenshots));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const QString screenshots = onDesktop(QStringLiteral("Screenshots"));
        // Clears the previous row's obstacle, which would otherwise block the next one. For a link
        // this removes the link and not the folder it points to. In the first round nothing is
        // there and the result is ignored.
        QFile::remove(screenshots);
        row.occupy(screenshots, path(QStringLiteral("elsewhere")));
        const QString shot = image(onDesktop(kShot));
        try {
            // The first file is no screenshot and only counts as failed; the second meets the obstacle.
            organize({QStringLiteral("Holiday.png"), kShot});
            ADD_FAILURE() << "no error";
        } catch (const Organizer::OrganizerError& error) {
            EXPECT_EQ(error.code(), Organizer::OrganizerError::Code::destinationIsNotFolder);
            EXPECT_EQ(error.description(), QStringLiteral("A file named Screenshots already exists on the Desktop. "
                                                          "Rename it before organizing."));
        }
        EXPECT_TRUE(QFile::exists(shot));
        // Nothing may be moved through the link into the folder behind it. In the first row that
        // folder doesn't exist yet, and a missing folder also counts as empty.
        EXPECT_TRUE(QDir(path(QStringLiteral("elsewhere"))).isEmpty());
    }
}

TEST_F(DesktopScreenshotOrganizerTest, ACancelledRunMovesNothingAndReportsNoError) {
    const QString shot = image(onDesktop(kShot));
    CancellationSource source;
    // Cancelling before the run starts makes the outcome certain. The untouched file counts as
    // neither moved nor failed, and not even the Screenshots folder is created.
    source.cancel();
    const auto result = organize({kShot}, source.token());
    EXPECT_EQ(result.movedCount, 0);
    EXPECT_EQ(result.failedCount, 0);
    EXPECT_TRUE(QFile::exists(shot));
    EXPECT_FALSE(QFile::exists(inScreenshots({})));
}

} // namespace
} // namespace glimmerdeck::sources
