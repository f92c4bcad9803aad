/*
 * Follows a screenshot's text from recognition or the store to the clipboard, with a real SQLite
 * cache behind the service. Each test arranges what is stored, waits for the asynchronous copy,
 * and compares the result's flag, character count and message with what the clipboard then holds.
 * The clipboard is shared by the whole process, so the fixture puts a known text on it before
 * every test and clears it afterwards.
 */
#include "ui/actions/ScreenshotTextClipboardService.h"

#include "analysis/OCRService.h"
#include "analysis/SQLiteOCRTextCache.h"
#include "core/AsyncKit.h"
#include "library/CustomAsset.h"
#include "library/SQLiteCacheService.h"
#include "support/TempRoot.h"
#include "support/TextImageFixtures.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

using library::ScreenshotSource;
using Result = ScreenshotTextClipboardService::CopyResult;

// A recognisable text tells a clipboard that was left alone from one that was emptied.
const QString earlierClipboard = QStringLiteral("copied earlier");

class ScreenshotTextClipboardServiceTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        store = std::make_unique<library::SQLiteCacheService>(path(QStringLiteral("screenshot_cache.sqlite")));
        texts = std::make_shared<SQLiteOCRTextCache>(*store);
        ocr = std::make_unique<OCRService>(texts);
        clipboard()->setText(earlierClipboard);
    }
    void TearDown() override {
        // Taken down in the reverse order of creation: the recogniser was given the cache, and the
        // cache was built on the store, so the store must go last.
        ocr.reset();
        texts.reset();
        store.reset();
        clipboard()->clear();
        TempRootTest::TearDown();
    }

    static QClipboard* clipboard() { return QGuiApplication::clipboard(); }
    ScreenshotSource screenshot(const QString& name, const QStringList& lines) {
        const QString file = path(name);
        // The image grows by 45 pixels per line, so two lines give a height of 150. EXPECT is used
        // because ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(fixtures::renderLines(lines, {900, 60 + 45 * int(lines.size())}).image.save(file, "PNG"));
        return ScreenshotSource(library::CustomAsset(QUrl::fromLocalFile(file)));
    }
    // Reads the cache directly, past the service, so that looking cannot itself start a
    // recognition.
    std::optional<QString> stored(const ScreenshotSource& shot) { return blockingWait(texts->readText(shot.id())); }
    void storeText(const ScreenshotSource& shot, const QString& text) {
        blockingWait(texts->writeText(text, shot.id()));
    }

    std::unique_ptr<library::SQLiteCacheService> store;
    std::shared_ptr<SQLiteOCRTextCache> texts;
    std::unique_ptr<OCRService> ocr;
};

TEST_F(ScreenshotTextClipboardServiceTest, AScreenshotWithoutStoredTextIsRecognisedOnTheSpotAndCopied) {
    const auto shot = screenshot(QStringLiteral("ferry.png"), {QStringLiteral("Harbor ferry timetable"),
                                                               QStringLiteral("Departures every hour")});
    ASSERT_FALSE(stored(shot));
    ScreenshotTextClipboardService service(*ocr);

    const Result result = blockingWait(service.copyText(shot));
    const auto text = stored(shot);
    ASSERT_TRUE(text) << "the recognised text is stored";
    // Just part of the text is compared, as recognition need not reproduce the image exactly. The
    // count and the clipboard are then checked against whatever was stored.
    EXPECT_TRUE(text->contains(QStringLiteral("ferry timetable"))) << text->toStdString();
    // size() counts UTF-16 units, which equals the count of perceived characters for simple text
    // like this.
    EXPECT_EQ(result, (Result{true, text->size(), ScreenshotTextClipboardService::copiedMessage}));
    EXPECT_EQ(clipboard()->text(), *text);
    EXPECT_EQ(blockingWait(service.recognizedText(shot)), text);
}

TEST_F(ScreenshotTextClipboardServiceTest, AStoredTextOfOnlyBlanksIsNotRecognisedAgainAndCopiesNothing) {
    // The image does contain readable words, so a second recognition would replace the stored
    // blanks and be noticed below.
    const auto shot = screenshot(QStringLiteral("blank.png"), {QStringLiteral("Quarterly invoice overview")});
    const QString blanks = QStringLiteral(" \n\t\n  ");
    storeText(shot, blanks);
    ScreenshotTextClipboardService service(*ocr);

    EXPECT_EQ(blockingWait(service.recognizedText(shot)), blanks) << "the stored answer, as it is";
    EXPECT_EQ(blockingWait(service.copyText(shot)), (Result{false, 0, ScreenshotTextClipboardService::noTextMessage}));
    EXPECT_EQ(stored(shot), blanks) << "not recognised again";
    EXPECT_EQ(clipboard()->text(), earlierClipboard) << "the clipboard is not touched";
}

TEST_F(ScreenshotTextClipboardServiceTest, AStoredTextIsCopiedUntrimmedAndCountedInUserPerceivedCharacters) {
    struct Case {
        const char* name;
        QString text;
        qsizetype characters;
    };
    // The counts differ from QString::size(). "See you at 9" has 12 characters and the four line
    // breaks make 16. The emoji with its skin tone is one character, so "ok " plus it gives 4
    // instead of 7 units. The family counts 1 instead of 8, the flag with "!" 2 instead of 5, and
    // the letters with combining marks 7 instead of 10.
    const std::vector<Case> cases{
        {"blank lines before and after", QStringLiteral("\n\nSee you at 9\n\n"), 16},
        {"an emoji with a skin tone", QStringLiteral("ok \U0001F44D\U0001F3FD"), 4},
        {"a family joined by zero-width joiners", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1},
        {"a flag", QStringLiteral("\U0001F1E9\U0001F1EA!"), 2},
        {"combining marks", QStringLiteral("Cafe\u0301 n\u0303o\u0308"), 7},
    };
    ScreenshotTextClipboardService service(*ocr);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These assets have no image behind them, so the text has to come from the store. A new
        // identifier per case, "stored-1" and so on, keeps one case from reading the text of
        // another.
        const ScreenshotSource shot = library::PhotosAsset{QStringLiteral("stored-%1").arg(++n), {}, 10, 10};
        storeText(shot, c.text);
        EXPECT_EQ(blockingWait(service.recognizedText(shot)), c.text);
        EXPECT_EQ(blockingWait(service.copyText(shot)),
                  (Result{true, c.characters, ScreenshotTextClipboardService::copiedMessage}));
        EXPECT_EQ(clipboard()->text(), c.text);
    }
}

TEST_F(ScreenshotTextClipboardServiceTest, AClipboardThatRefusesTheTextIsLeftEmptyAndTheCopyReportsFailure) {
    const ScreenshotSource shot = library::PhotosAsset{QStringLiteral("refused"), {}, 10, 10};
    storeText(shot, QStringLiteral("Boarding pass"));
    QStringList offered;
    // The function passed here stands in for the write to the clipboard, and returning false
    // reports that the text was refused.
    ScreenshotTextClipboardService service(*ocr, [&offered](const QString& text) {
        offered << text;
        return false;
    });

    // The count is reported on failure too: "Boarding pass" is 8 + 1 + 4 = 13 characters.
    EXPECT_EQ(blockingWait(service.copyText(shot)), (Result{false, 13, ScreenshotTextClipboardService::failedMessage}));
    EXPECT_EQ(offered, QStringList{QStringLiteral("Boarding pass")});
    EXPECT_TRUE(clipboard()->text().isEmpty()) << "cleared before the text was offered";
}

} // namespace
} // namespace glimmerdeck::ui
