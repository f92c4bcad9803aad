// The introduction to naming over a real renamer and settings file: the labels of the folders, the
// list's height, and which choices "Done", "Got It" and "Not Now" write.
#include "ui/naming/ScreenshotNamingIntroduction.h"

#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "naming/ScreenshotRenamer.h"
#include "support/TempRoot.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <vector>

namespace glimmerdeck::ui {
namespace {

class ScreenshotNamingIntroductionTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // The settings live in a file under the temporary root, so a test starts without any
        // folder switched on.
        settings = std::make_shared<Settings>(path(QStringLiteral("defaults.ini")));
        // The naming function finishes at once with an empty string. These tests look at what the
        // renamer stores about folders and not at names it gives.
        renamer = std::make_unique<naming::ScreenshotRenamer>(
            settings, [](QUrl, CancellationToken) -> QCoro::Task<QString> { co_return QString(); }, clock);
    }

    // Creates the folder as well as its URL. The renamer's keys are read back through
    // canonicalPath(), which is empty for a folder that does not exist.
    QUrl folder(const QString& name) const {
        QDir().mkpath(path(name));
        return QUrl::fromLocalFile(path(name));
    }

    // The sheet gets a raw pointer to the renamer, so it has to be gone before the fixture is. The
    // home path is the temporary root, which is why a folder f0 is labelled "~/f0".
    std::unique_ptr<ScreenshotNamingIntroduction> make(QList<QUrl> folders) {
        return std::make_unique<ScreenshotNamingIntroduction>(ScreenshotNamingIntroduction::Dependencies{
            .folders = std::move(folders), .renamer = renamer.get(), .clock = clock, .homePath = root()});
    }

    // Made with the fixture, before SetUp hands it to the renamer. The sheet shares it, so both
    // take "now" from the same clock.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<Settings> settings;
    std::unique_ptr<naming::ScreenshotRenamer> renamer;
};

TEST_F(ScreenshotNamingIntroductionTest, FolderLabelsShortenOnlyALeadingHomeFolder) {
    const QString home = QStringLiteral("/home/ana");
    // "/home/anna" begins with the letters of "/home/an" but is another folder, "/srv/home/ana"
    // has the home path in the middle, and the home folder itself keeps its full path.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("/home/ana/Desktop"), QStringLiteral("~/Desktop")},
        {QStringLiteral("/home/ana/Pictures/Shots"), QStringLiteral("~/Pictures/Shots")},
        {QStringLiteral("/home/anna/Desktop"), QStringLiteral("/home/anna/Desktop")},
        {QStringLiteral("/srv/home/ana/Desktop"), QStringLiteral("/srv/home/ana/Desktop")},
        {QStringLiteral("/mnt/Shots with space"), QStringLiteral("/mnt/Shots with space")},
        {QStringLiteral("/home/ana"), QStringLiteral("/home/ana")},
    };
    for (const auto& [folderPath, label] : cases) {
        SCOPED_TRACE(folderPath.toStdString());
        EXPECT_EQ(ScreenshotNamingIntroduction::folderLabel(QUrl::fromLocalFile(folderPath), home), label);
        // A trailing slash on the home path must not change the label.
        EXPECT_EQ(ScreenshotNamingIntroduction::folderLabel(QUrl::fromLocalFile(folderPath), home + QLatin1Char('/')), label);
    }
    // With an empty home path nothing is shortened.
    EXPECT_EQ(ScreenshotNamingIntroduction::folderLabel(QUrl::fromLocalFile(QStringLiteral("/home/ana/x")), QString()),
              QStringLiteral("/home/ana/x"));
}

TEST_F(ScreenshotNamingIntroductionTest, TheListIsThirtyPerFolderUpToOneHundredSixty) {
    // Thirty for each folder with a ceiling of 160: five folders give 150, while six would give
    // 180 and are held at 160, as are nine.
    const std::vector<std::pair<int, int>> cases{{1, 30}, {5, 150}, {6, 160}, {9, 160}};
    for (const auto& [count, height] : cases) {
        SCOPED_TRACE(count);
        QList<QUrl> folders;
        for (int i = 0; i < count; ++i) folders.append(folder(QStringLiteral("f%1").arg(i)));
        const auto sheet = make(folders);
        ASSERT_NE(sheet->folderList(), nullptr);
        EXPECT_EQ(sheet->folderList()->height(), height);
        EXPECT_EQ(sheet->checkboxes().size(), count);
        EXPECT_EQ(sheet->checkboxes().first()->text(), QStringLiteral("~/f0"));
    }
}

TEST_F(ScreenshotNamingIntroductionTest, WithoutFoldersOnlyGotItShowsAndItWritesNothing) {
    const auto sheet = make({});
    EXPECT_EQ(sheet->folderList(), nullptr);
    // With no folders there is no choice to decline, so this button is absent and not merely
    // hidden. Callers have to test the pointer before using it.
    EXPECT_EQ(sheet->notNowButton(), nullptr);
    EXPECT_EQ(sheet->confirmButton().text(), QStringLiteral("Got It"));
    sheet->confirmButton().click();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_TRUE(renamer->automaticSince().isEmpty());
}

TEST_F(ScreenshotNamingIntroductionTest, DoneWritesOnlyToggledFoldersFromNowAndNotNowWritesNothing) {
    const QUrl on = folder(QStringLiteral("on")), untouched = folder(QStringLiteral("untouched")),
               retoggled = folder(QStringLiteral("retoggled")), added = folder(QStringLiteral("added"));
    const QDateTime earlier = clock->wallNow().addDays(-3);
    // Three of the four folders start switched on, three days back. A kept start can then be told
    // from one written by the sheet.
    for (const QUrl& f : {on, untouched, retoggled}) renamer->setAutomaticNaming(true, f, earlier);
    clock->advance(std::chrono::hours(1));
    const QDateTime now = clock->wallNow();

    // "Not Now" goes first because it must leave the stored state as it was, and the "Done" pass
    // relies on that. In the other order the first box would already be unticked.
    for (const bool done : {false, true}) {
        SCOPED_TRACE(done ? "Done" : "Not Now");
        const auto sheet = make({on, untouched, retoggled, added});
        const QList<QCheckBox*> boxes = sheet->checkboxes();
        EXPECT_TRUE(boxes[0]->isChecked()) << "a folder already on shows ticked";
        EXPECT_FALSE(boxes[3]->isChecked());
        // One click turns the first folder off, two clicks bring the third back to ticked, and one
        // click turns the fourth on. The second is left alone.
        boxes[0]->click();
        boxes[2]->click();
        boxes[2]->click();
        boxes[3]->click();
        EXPECT_EQ(renamer->automaticSince().size(), 3) << "nothing is written while the sheet is open";
        ASSERT_NE(sheet->notNowButton(), nullptr);
        (done ? sheet->confirmButton() : *sheet->notNowButton()).click();
        const QMap<QString, QDateTime> since = renamer->automaticSince();
        if (!done) {
            EXPECT_EQ(sheet->result(), QDialog::Rejected);
            EXPECT_EQ(since.size(), 3);
            EXPECT_TRUE(renamer->isAutomaticNamingEnabled(on));
            continue;
        }
        EXPECT_FALSE(renamer->isAutomaticNamingEnabled(on));
        // The map is keyed by canonical path, so the look-up resolves the folder in the same way.
        // Both this folder and the next end up ticked, but the one that was clicked gets a new
        // start.
        EXPECT_EQ(since.value(QDir(untouched.toLocalFile()).canonicalPath()), earlier) << "untouched keeps its start";
        EXPECT_EQ(since.value(QDir(retoggled.toLocalFile()).canonicalPath()), now) << "toggled back on starts now";
        EXPECT_EQ(since.value(QDir(added.toLocalFile()).canonicalPath()), now);
    }
}

} // namespace
} // namespace glimmerdeck::ui
