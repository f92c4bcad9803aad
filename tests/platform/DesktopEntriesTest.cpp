/*
 * Writes small .desktop files into temporary folders, has DesktopEntries read them, and looks up
 * application names by window class. Each test must write its files before calling read(), since
 * the lookups use the entries that call returned. The folder order passed there decides which of
 * two files with the same name counts.
 */
#include "platform/activewindow/DesktopEntries.h"

#include "support/TempRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::platform;

namespace {

class DesktopEntriesTest : public test::TempRootTest {
protected:
    // Creates the folder if needed. The QFile closes when it goes out of scope, so the text is
    // flushed before read() runs. ASSERT_TRUE needs a function returning void and leaves only this
    // helper.
    void write(const QString& folder, const QString& fileName, const QByteArray& text) {
        QDir().mkpath(path(folder + QStringLiteral("/applications")));
        QFile file(path(folder + QStringLiteral("/applications/") + fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Order matters: home comes before system, so a file in home hides its namesake in system.
    DesktopEntries read() { return DesktopEntries::read({path(QStringLiteral("home")), path(QStringLiteral("system"))}); }
};

TEST_F(DesktopEntriesTest, AWindowClassFindsItsEntryByStartupWMClassThenByFileName) {
    write(QStringLiteral("system"), QStringLiteral("google-chrome.desktop"),
          "[Desktop Entry]\nType=Application\nName[de]=Google Chrome DE\nName=Google Chrome\n"
          "[Desktop Action new-window]\nName=New Window\n");
    // The spaces around the equals sign must not become part of the name, which is expected as
    // "Example Editor".
    write(QStringLiteral("system"), QStringLiteral("org.example.Editor.desktop"),
          "[Desktop Entry]\nName = Example Editor\nStartupWMClass=Exedit\n");
    write(QStringLiteral("system"), QStringLiteral("exedit.desktop"), "[Desktop Entry]\nName=Wrong Editor\n");
    write(QStringLiteral("system"), QStringLiteral("nameless.desktop"), "[Desktop Entry]\nExec=nameless\n");
    const DesktopEntries entries = read();

    struct Case {
        const char* windowClass;
        std::optional<QString> name;
    };
    const Case cases[] = {
        {"Google-chrome", QStringLiteral("Google Chrome")}, // file name, any letter case; Name[de] is not Name
        {"exedit", QStringLiteral("Example Editor")},      // StartupWMClass wins over a file name
        {"nameless", std::nullopt},                        // no Name: no entry
        {"XTerm", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entries.nameForWindowClass(QString::fromUtf8(c.windowClass)), c.name) << c.windowClass;
    }
    EXPECT_TRUE(entries.hasEntryNamed(QStringLiteral("google chrome")));
    // This Name belongs to an action group, not to the application.
    EXPECT_FALSE(entries.hasEntryNamed(QStringLiteral("New Window")));
}

TEST_F(DesktopEntriesTest, AnEntryOfAnEarlierFolderHidesTheSameFileOfALaterOne) {
    write(QStringLiteral("home"), QStringLiteral("firefox.desktop"), "[Desktop Entry]\nName=My Firefox\n");
    write(QStringLiteral("system"), QStringLiteral("firefox.desktop"), "[Desktop Entry]\nName=Firefox\n");
    const DesktopEntries entries = read();
    EXPECT_EQ(entries.nameForWindowClass(QStringLiteral("firefox")), QStringLiteral("My Firefox"));
    EXPECT_FALSE(entries.hasEntryNamed(QStringLiteral("Firefox")));
    // The hidden file is dropped altogether, not kept as a second entry.
    EXPECT_EQ(entries.entries().size(), 1u);
}

} // namespace
