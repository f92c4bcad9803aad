/*
 * Checks that the desktop folder is found from the XDG entry in user-dirs.dirs, recognised under
 * other spellings and verified by listing it. A test writes the entry under its temporary root,
 * then asks the static functions of DesktopSourceAccess. verifyDesktopAccess is a coroutine, so
 * blockingWait runs it to its URL or to the exception the test expects.
 */
#include "core/AsyncKit.h"
#include "sources/DesktopSourceAccess.h"
#include "sources/FolderListing.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace glimmerdeck::sources {
namespace {

class DesktopSourceAccessTest : public test::TempRootTest {
protected:
    // The user's folder settings, as a desktop session writes them.
    void setDesktopEntry(const QString& value) {
        // $HOME goes into the file as it stands, so the code under test has to expand it to the
        // folder home() gives.
        test::writeBytes(path(QStringLiteral("config/user-dirs.dirs")),
                         QStringLiteral("XDG_DESKTOP_DIR=\"%1\"\n").arg(value).toUtf8());
    }
    QString home() const { return path(QStringLiteral("home")); }
};

TEST_F(DesktopSourceAccessTest, TheConfiguredDesktopIsListedAndRecognisedThroughLinks) {
    setDesktopEntry(QStringLiteral("$HOME/Schreibtisch"));
    const QString desktop = home() + QStringLiteral("/Schreibtisch");
    ASSERT_TRUE(QDir().mkpath(desktop));
    ASSERT_TRUE(QFile::link(desktop, path(QStringLiteral("desk-link"))));

    ASSERT_EQ(DesktopSourceAccess::desktopDirectoryURL(), QUrl::fromLocalFile(desktop));
    EXPECT_TRUE(DesktopSourceAccess::isDesktopFolder(QUrl::fromLocalFile(desktop + QLatin1Char('/'))));
    // The link's path shares no text with the configured entry, so this holds only if links are
    // resolved before comparing.
    EXPECT_TRUE(DesktopSourceAccess::isDesktopFolder(QUrl::fromLocalFile(path(QStringLiteral("desk-link")))));
    EXPECT_FALSE(DesktopSourceAccess::isDesktopFolder(QUrl::fromLocalFile(home())));
    EXPECT_EQ(blockingWait(DesktopSourceAccess::verifyDesktopAccess()), QUrl::fromLocalFile(desktop));
}

TEST_F(DesktopSourceAccessTest, AMissingDesktopFolderFailsWithTheListingError) {
    // The folder is named but not created, so the listing fails with ENOENT.
    setDesktopEntry(QStringLiteral("$HOME/Desktop"));
    try {
        blockingWait(DesktopSourceAccess::verifyDesktopAccess());
        // Reached only when nothing was thrown; without it a wrong success would pass.
        ADD_FAILURE() << "no error";
    } catch (const FolderListing::Error& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
        EXPECT_TRUE(error.description().contains(QStringLiteral("“Desktop”"))) << error.description().toStdString();
    }
}

TEST_F(DesktopSourceAccessTest, ADesktopSetToHomeMeansNone) {
    // With its trailing slash this is still the home folder, which must not then count as the
    // desktop.
    setDesktopEntry(QStringLiteral("$HOME/"));
    EXPECT_FALSE(DesktopSourceAccess::desktopDirectoryURL());
    EXPECT_FALSE(DesktopSourceAccess::isDesktopFolder(QUrl::fromLocalFile(home())));
    try {
        blockingWait(DesktopSourceAccess::verifyDesktopAccess());
        ADD_FAILURE() << "no error";
    } catch (const DesktopSourceAccess::AccessError& error) {
        EXPECT_EQ(error.code(), DesktopSourceAccess::AccessError::Code::desktopUnavailable);
    }
}

} // namespace
} // namespace glimmerdeck::sources
