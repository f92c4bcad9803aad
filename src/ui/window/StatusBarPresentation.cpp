/*
 * Words one set of counts, flags and messages as item lists for the status line and as a sentence
 * for assistive technology. The predicates decide whether a total, a filtered count or an updating
 * placeholder is due; countText(), items(), compactText() and compactAccessibleLabel() all branch
 * on them, so a changed predicate shifts several wordings at once. Nothing here modifies the
 * presentation, and the current time comes in as an argument.
 */
#include "ui/window/StatusBarPresentation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

namespace glimmerdeck::ui {
namespace {

using Item = StatusBarPresentation::Item;
using Font = Item::Font;

// Looks the text up in the "StatusBarView" context; without a translation it comes back unchanged.
QString statusBarText(const char* text) { return QCoreApplication::translate("StatusBarView", text); }
// In a US English locale 1234 becomes "1,234" here and stays "1234" in statusBarPlain().
QString statusBarGrouped(qint64 value) { return QLocale().toString(value); }
QString statusBarPlain(qint64 value) { return QString::number(value); }
const QString statusBarBullet = QStringLiteral("\u2022");
const QString statusBarJoiner = QStringLiteral(" \u2022 ");

Item statusBarTextItem(QString text, Font font, int spacingBefore, bool accent = false) {
    return {Item::Kind::text, std::move(text), font, accent, spacingBefore};
}

// Parts joined with " • ", leaving out empty ones.
QString statusBarJoined(const QStringList& parts) {
    // Empty parts go before joining, so a missing count leaves no stray bullet at either end.
    QStringList kept;
    for (const QString& part : parts)
        if (!part.isEmpty()) kept.append(part);
    return kept.join(statusBarJoiner);
}

} // namespace

bool StatusBarPresentation::hasSpecificStatusMessage() const {
    // The comparison is exact and case-sensitive: any other non-empty text is a specific message.
    return !statusMessage.isEmpty() && statusMessage != QLatin1StringView("Ready");
}

bool StatusBarPresentation::showsFilteredCount() const {
    // Equal counts read as a plain total. Beside a working message the filtered count also needs a
    // search query or hidden results: 5 of 20 under a filter alone gives way to the message, while
    // the same 5 of 20 with a query stays.
    return !showsUpdatingPlaceholder() && !isContentSyncPending && filteredAssetsCount < totalAssetsCount &&
           (hasActiveSearchQuery || hiddenAssetCount > 0 || !showsWorkingMessage());
}

QString StatusBarPresentation::countText() const {
    if (showsUpdatingPlaceholder()) return statusBarText("Updating…");
    if (showsFilteredCount()) return statusBarPlain(filteredAssetsCount) + u'/' + statusBarPlain(totalAssetsCount);
    // Empty means that the message stands alone; callers test for it to leave out the bullet that
    // would follow a count.
    if (showsWorkingMessage()) return {};
    return statusBarGrouped(totalAssetsCount);
}

QString StatusBarPresentation::relativeAgeText(const QDateTime& lastUpdated, const QDateTime& now) {
    // secsTo() gives 0 when either time is invalid, which reads "just now". The divisions below
    // drop the remainder: 3599 s is "59m ago", 7199 s is "1h ago" and 86400 s is "1d ago".
    const qint64 seconds = lastUpdated.secsTo(now);
    if (seconds < 60) return QStringLiteral("just now");
    if (seconds < 3600) return statusBarPlain(seconds / 60) + QStringLiteral("m ago");
    if (seconds < 86400) return statusBarPlain(seconds / 3600) + QStringLiteral("h ago");
    return statusBarPlain(seconds / 86400) + QStringLiteral("d ago");
}

QList<Item> StatusBarPresentation::items(Variant variant, const QDateTime& now) const {
    QList<Item> items;
    // Items of the row are 6 apart; items of one group closer.
    const auto spacing = [&items](int within) { return items.isEmpty() ? 0 : within; };
    // The spacing is worked out before the append, so the first item sees an empty list and gets 0
    // whatever `within` says.
    const auto add = [&](QString text, Font font, int within = 6, bool accent = false) {
        items.append(statusBarTextItem(std::move(text), font, spacing(within), accent));
    };
    const auto addSymbol = [&](const char* name) {
        items.append({Item::Kind::symbol, QString::fromLatin1(name), Font::caption, false, spacing(6)});
    };
    const bool waiting = networkPendingCount >= 1;
    const bool specific = hasSpecificStatusMessage();

    switch (variant) {
    case Variant::full: {
        if (showsPrimaryCount()) {
            if (showsUpdatingPlaceholder()) {
                add(statusBarText("Updating library…"), Font::body);
            } else if (!showsFilteredCount()) {
                // Only exactly one is singular; zero reads "0 Screenshots".
                add(statusBarGrouped(totalAssetsCount) + statusBarText(" Screenshot") +
                        (totalAssetsCount == 1 ? QString() : QStringLiteral("s")),
                    Font::body);
            } else {
                add(statusBarGrouped(filteredAssetsCount) + statusBarText(" of ") + statusBarGrouped(totalAssetsCount) +
                        statusBarText(" Screenshots"),
                    Font::body);
                if (activeFilterName) add(u'(' + *activeFilterName + u')', Font::body, 4, true);
                if (hiddenAssetCount > 0) {
                    add(statusBarBullet, Font::body, 4);
                    add(statusBarPlain(hiddenAssetCount) + QStringLiteral(" hidden"), Font::body, 4);
                }
            }
        }
        if (waiting) {
            // Without a count the arrow opens the line and needs no separator.
            if (showsPrimaryCount()) add(statusBarBullet, Font::body);
            addSymbol("arrow.down.circle");
            add(statusBarGrouped(networkPendingCount) + statusBarText(" waiting for the network"), Font::caption, 3);
        }
        // When nothing is working, showsWorkingMessage() is false and showsPrimaryCount()
        // therefore true, so a count always stands before this bullet.
        if (!isWorking()) {
            add(statusBarBullet, Font::body);
            add(QStringLiteral("Updated ") + relativeAgeText(lastUpdated, now), Font::body);
        }
        if (specific) {
            // These two conditions cover the age as well, since an age is only added where the
            // primary count shows.
            if (waiting || showsPrimaryCount()) add(statusBarBullet, Font::body);
            // The full form is the only one with a spinner; the message then follows it at 3
            // instead of 6.
            if (showsProgressIndicator) items.append({Item::Kind::spinner, {}, Font::caption, false, spacing(6)});
            add(statusMessage, Font::caption, showsProgressIndicator ? 3 : 6);
        }
        break;
    }
    case Variant::medium: {
        // Empty only beside a working message without a filtered count. The age below is added
        // only when nothing is working, so its bullet always has a count before it.
        const QString count = countText();
        if (!count.isEmpty()) add(count, Font::caption);
        if (showsFilteredCount() && hiddenAssetCount > 0) {
            add(statusBarBullet, Font::caption);
            add(statusBarPlain(hiddenAssetCount) + QStringLiteral(" hidden"), Font::caption2);
        }
        if (waiting) {
            if (!count.isEmpty()) add(statusBarBullet, Font::caption);
            addSymbol("arrow.down.circle");
            add(statusBarGrouped(networkPendingCount) + statusBarText(" waiting"), Font::caption2, 3);
        }
        if (!isWorking()) {
            add(statusBarBullet, Font::caption);
            add(relativeAgeText(lastUpdated, now), Font::caption);
        }
        if (specific) {
            if (waiting || !count.isEmpty()) add(statusBarBullet, Font::caption);
            add(statusMessage, Font::caption);
        }
        break;
    }
    // A single text item, which lets the view shorten the whole line at its end.
    case Variant::compact: add(compactText(), Font::caption); break;
    }
    return items;
}

QString StatusBarPresentation::compactText() const {
    const QString hidden = showsFilteredCount() && hiddenAssetCount > 0
                               ? statusBarPlain(hiddenAssetCount) + QStringLiteral(" hidden")
                               : QString();
    const QString base = statusBarJoined({countText(), hidden});
    // One addition at most follows the count, and the network wait outranks the message: 5 of 20
    // with 3 waiting and a message reads "5/20 • 3 waiting". During a placeholder update the same
    // wait gives "Updating… • 3 waiting".
    if (networkPendingCount >= 1) return statusBarJoined({base, statusBarPlain(networkPendingCount) + QStringLiteral(" waiting")});
    if (hasSpecificStatusMessage()) return statusBarJoined({base, statusMessage});
    // Standing alone, the placeholder takes the longer wording in place of the "Updating…" held in
    // base.
    if (showsUpdatingPlaceholder()) return statusBarText("Updating library…");
    return base;
}

QString StatusBarPresentation::compactAccessibleLabel() const {
    // Unfiltered, both numbers are the total: "20 of 20 screenshots". With 5 shown and 2 hidden
    // the label is "5 of 20 screenshots, 2 hidden results".
    const qint64 shown = showsFilteredCount() ? filteredAssetsCount : totalAssetsCount;
    QString label = statusBarPlain(shown) + QStringLiteral(" of ") + statusBarPlain(totalAssetsCount);
    if (showsFilteredCount() && hiddenAssetCount >= 1) {
        label += QStringLiteral(" screenshots, ") + statusBarPlain(hiddenAssetCount) + QStringLiteral(" hidden result") +
                 (hiddenAssetCount == 1 ? QString() : QStringLiteral("s"));
    } else {
        label += QStringLiteral(" screenshots");
    }
    if (networkPendingCount >= 1) return label + QStringLiteral(", ") + statusBarPlain(networkPendingCount) +
                                         QStringLiteral(" waiting for the network");
    if (hasSpecificStatusMessage()) return label + QStringLiteral(", ") + statusMessage;
    // Checked after the network wait, so an update with items waiting still reads out the counts;
    // otherwise this replaces them.
    if (showsUpdatingPlaceholder()) return QStringLiteral("Updating library");
    return label;
}

} // namespace glimmerdeck::ui
