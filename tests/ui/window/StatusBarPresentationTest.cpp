/*
 * Pins down the wording the status line derives from its counts, flags and message, without any
 * widget. statusBarShown() flattens the item list of one variant into a single string, so a whole
 * form can be compared with one literal. The cases start from the idle() baseline and change
 * copies of it, which keeps each expected text tied to the few fields that were touched. Ages are
 * measured against the fixed statusBarNow instead of a running clock, and the fixture pins the
 * locale because digit grouping depends on it. The remaining tests cover the condition for
 * filtered counts, the rounding of ages and the spacing between pieces.
 */
#include "ui/window/StatusBarPresentation.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

using Variant = StatusBarPresentation::Variant;
using Item = StatusBarPresentation::Item;

// A fixed instant in UTC keeps every age exact, whatever the time and zone of the machine.
const QDateTime statusBarNow(QDate(2026, 3, 14), QTime(12, 0), QTimeZone::utc());

// The texts of a form as drawn, symbols by name and spinners as "*".
QString statusBarShown(const StatusBarPresentation& presentation, Variant variant) {
    QStringList parts;
    // The bars mark item boundaries, while a bullet is an item of its own: "1,234|•|5m ago" is
    // three items. A missing or doubled bullet therefore shows up in the comparison.
    for (const Item& item : presentation.items(variant, statusBarNow)) {
        switch (item.kind) {
        // Brackets mark accented text, so the filter name, whose text is "(Receipts)", appears as
        // "[(Receipts)]".
        case Item::Kind::text: parts.append(item.accent ? QStringLiteral("[%1]").arg(item.text) : item.text); break;
        case Item::Kind::symbol: parts.append(u'<' + item.text + u'>'); break;
        case Item::Kind::spinner: parts.append(QStringLiteral("*")); break;
        }
    }
    return parts.join(u'|');
}

class StatusBarPresentationTest : public ::testing::Test {
protected:
    // Without a pinned locale, 1234 could be grouped with another separator, or not at all, and
    // the literals would not match.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // The last update lies five minutes before statusBarNow, which gives "Updated 5m ago" in the
    // full form and "5m ago" in the medium one; the compact form has no age.
    static StatusBarPresentation idle(qint64 shown, qint64 total) {
        StatusBarPresentation p;
        p.filteredAssetsCount = shown;
        p.totalAssetsCount = total;
        p.lastUpdated = statusBarNow.addSecs(-5 * 60);
        return p;
    }
};

// Each case checks the three forms and the spoken label of one presentation.
TEST_F(StatusBarPresentationTest, EachFormSaysWhatTheLibraryIsDoing) {
    // With equal counts the "x of y" wording is dropped from the forms, while the label still says
    // both numbers.
    StatusBarPresentation all = idle(1234, 1234);
    StatusBarPresentation one = idle(1, 1);
    StatusBarPresentation search = idle(12, 340);
    search.hasActiveSearchQuery = true;
    search.hiddenAssetCount = 3;
    // Copies the search and clears its hidden count, so the filter name is the only addition. It
    // appears in the full form alone.
    StatusBarPresentation filtered = search;
    filtered.activeFilterName = QStringLiteral("Receipts");
    filtered.hiddenAssetCount = 0;
    StatusBarPresentation updating = idle(10, 10);
    updating.isProcessing = true;
    // "Ready" counts as having nothing to say: the result is the same "Updating library"
    // placeholder as for the cleared message below.
    updating.statusMessage = QStringLiteral("Ready");
    StatusBarPresentation updatingEmpty = updating;
    updatingEmpty.statusMessage.clear();
    // All ten are shown, so the message replaces count and age altogether. The spinner takes part
    // in the full form only.
    StatusBarPresentation message = idle(10, 10);
    message.isProcessing = true;
    message.statusMessage = QStringLiteral("Processing 3 of 10");
    message.showsProgressIndicator = true;
    // Four of ten under a query makes the count worth keeping, so it stands in front of the
    // message; the age is still left out while processing.
    StatusBarPresentation messageOverSearch = message;
    messageOverSearch.filteredAssetsCount = 4;
    messageOverSearch.hasActiveSearchQuery = true;
    messageOverSearch.showsProgressIndicator = false;
    // The same state with the grid behind: the filtered count is not used, and even the label
    // falls back to "10 of 10" instead of "4 of 10".
    StatusBarPresentation syncPending = messageOverSearch;
    syncPending.isContentSyncPending = true;
    StatusBarPresentation iCloud = idle(1234, 1234);
    iCloud.networkPendingCount = 2;
    // A message without isProcessing does not displace anything. It goes to the end of the full
    // and medium forms, after the age, and is absent from the compact form and the label.
    iCloud.statusMessage = QStringLiteral("Downloading");
    StatusBarPresentation iCloudMany = idle(5, 5);
    // Large enough to show the difference in digits: the item forms group it as 4,321, the compact
    // text and the label write 4321.
    iCloudMany.networkPendingCount = 4321;

    // The forms are written in the notation of statusBarShown(). Bullets and ellipses are UTF-8
    // bytes in these literals, hence fromUtf8() in the loop below.
    const struct {
        const char* name;
        StatusBarPresentation presentation;
        const char* full;
        const char* medium;
        const char* compact;
        const char* label;
    } cases[] = {
        {"all shown", all, "1,234 Screenshots|•|Updated 5m ago", "1,234|•|5m ago", "1,234", "1234 of 1234 screenshots"},
        {"one", one, "1 Screenshot|•|Updated 5m ago", "1|•|5m ago", "1", "1 of 1 screenshots"},
        {"search with hidden", search, "12 of 340 Screenshots|•|3 hidden|•|Updated 5m ago", "12/340|•|3 hidden|•|5m ago",
         "12/340 • 3 hidden", "12 of 340 screenshots, 3 hidden results"},
        {"filter name", filtered, "12 of 340 Screenshots|[(Receipts)]|•|Updated 5m ago", "12/340|•|5m ago", "12/340",
         "12 of 340 screenshots"},
        {"updating, Ready", updating, "Updating library…", "Updating…", "Updating library…", "Updating library"},
        {"updating, no message", updatingEmpty, "Updating library…", "Updating…", "Updating library…",
         "Updating library"},
        {"message over everything", message, "*|Processing 3 of 10", "Processing 3 of 10", "Processing 3 of 10",
         "10 of 10 screenshots, Processing 3 of 10"},
        {"message over a search", messageOverSearch, "4 of 10 Screenshots|•|Processing 3 of 10",
         "4/10|•|Processing 3 of 10", "4/10 • Processing 3 of 10", "4 of 10 screenshots, Processing 3 of 10"},
        {"sync pending", syncPending, "Processing 3 of 10", "Processing 3 of 10", "Processing 3 of 10",
         "10 of 10 screenshots, Processing 3 of 10"},
        {"waiting for the network", iCloud,
         "1,234 Screenshots|•|<arrow.down.circle>|2 waiting for the network|•|Updated 5m ago|•|Downloading",
         "1,234|•|<arrow.down.circle>|2 waiting|•|5m ago|•|Downloading", "1,234 • 2 waiting",
         "1234 of 1234 screenshots, 2 waiting for the network"},
        {"many waiting", iCloudMany,
         "5 Screenshots|•|<arrow.down.circle>|4,321 waiting for the network|•|Updated 5m ago",
         "5|•|<arrow.down.circle>|4,321 waiting|•|5m ago", "5 • 4321 waiting",
         "5 of 5 screenshots, 4321 waiting for the network"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statusBarShown(c.presentation, Variant::full), QString::fromUtf8(c.full));
        EXPECT_EQ(statusBarShown(c.presentation, Variant::medium), QString::fromUtf8(c.medium));
        EXPECT_EQ(statusBarShown(c.presentation, Variant::compact), QString::fromUtf8(c.compact));
        EXPECT_EQ(c.presentation.compactAccessibleLabel(), QString::fromUtf8(c.label));
    }
}

// The cases together give the rule: fewer shown than total, no content sync pending, and, while
// processing, a message plus either a query or hidden results. When idle, a smaller count is
// enough by itself, as the first case has neither a query nor hidden results.
TEST_F(StatusBarPresentationTest, FilteredCountsAreShownOnlyWhenTheGridHasCaughtUp) {
    const struct {
        const char* name;
        qint64 shown, total, hidden;
        bool query, syncPending, processing;
        const char* message;
        bool expected;
    } cases[] = {
        {"fewer, idle", 3, 5, 0, false, false, false, "", true},
        {"all shown", 5, 5, 0, true, false, false, "", false},
        {"grid behind", 3, 5, 0, true, true, false, "", false},
        {"updating placeholder", 3, 5, 0, true, false, true, "", false},
        {"message, no query, nothing hidden", 3, 5, 0, false, false, true, "Naming screenshots…", false},
        {"message with a query", 3, 5, 0, true, false, true, "Naming screenshots…", true},
        {"message with hidden results", 3, 5, 1, false, false, true, "Naming screenshots…", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusBarPresentation p = idle(c.shown, c.total);
        p.hiddenAssetCount = c.hidden;
        p.hasActiveSearchQuery = c.query;
        p.isContentSyncPending = c.syncPending;
        p.isProcessing = c.processing;
        p.statusMessage = QString::fromUtf8(c.message);
        EXPECT_EQ(p.showsFilteredCount(), c.expected);
    }
    // A single hidden result is singular in the label only.
    StatusBarPresentation single = idle(2, 9);
    single.hiddenAssetCount = 1;
    EXPECT_EQ(single.compactAccessibleLabel(), QStringLiteral("2 of 9 screenshots, 1 hidden result"));
    EXPECT_EQ(single.compactText(), QStringLiteral("2/9 • 1 hidden"));
    // Filtered counts are plain digits; totals in the prose form are grouped.
    StatusBarPresentation large = idle(1500, 12000);
    large.hasActiveSearchQuery = true;
    EXPECT_EQ(large.countText(), QStringLiteral("1500/12000"));
    EXPECT_EQ(statusBarShown(large, Variant::full), QStringLiteral("1,500 of 12,000 Screenshots|•|Updated 5m ago"));
}

// Units come from integer division: 119 seconds are 1 minute, 7199 are 1 hour and 86399 are 23
// hours. Days are the largest unit, so 400 days stay "400d ago".
TEST_F(StatusBarPresentationTest, TheAgeIsTruncatedToWholeUnitsAtEachBoundary) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "just now"},     {59, "just now"},   {60, "1m ago"},    {119, "1m ago"},    {3599, "59m ago"},
        {3600, "1h ago"},    {7199, "1h ago"},   {86399, "23h ago"}, {86400, "1d ago"}, {86400 * 400, "400d ago"},
        {-1, "just now"},    {-86400, "just now"},
    };
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        // The sign is turned to place the update in the past. The two negative cases thus lie
        // ahead of now, as after a clock change, and read "just now" instead of a negative age.
        EXPECT_EQ(StatusBarPresentation::relativeAgeText(statusBarNow.addSecs(-seconds), statusBarNow),
                  QString::fromUtf8(text));
    }
}

TEST_F(StatusBarPresentationTest, SpacingSeparatesPiecesAndTightensInsideAGroup) {
    StatusBarPresentation p = idle(12, 340);
    p.hasActiveSearchQuery = true;
    p.hiddenAssetCount = 3;
    p.networkPendingCount = 1;
    QList<int> spacings;
    for (const Item& item : p.items(Variant::full, statusBarNow)) spacings.append(item.spacingBefore);
    // count, •, hidden | •, symbol, waiting | •, Updated
    EXPECT_EQ(spacings, (QList<int>{0, 4, 4, 6, 6, 3, 6, 6}));
}

} // namespace
} // namespace glimmerdeck::ui
