#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace glimmerdeck::ui {

// What the status line under the gallery says: how many screenshots are shown of how many, how many
// results are hidden, whether the library is being updated, what waits for the network, the processing
// message and the age of the last update. Every wording comes from these values and the time of
// drawing; counts are grouped for the locale where the line reads as prose and plain digits where
// it is terse.
struct StatusBarPresentation {
    // The line's three forms, tried in this order against the width the bar has.
    enum class Variant { full, medium, compact };

    // One item of a form, in the order drawn.
    struct Item {
        enum class Kind { text, symbol, spinner };
        enum class Font { body, caption, caption2 };
        Kind kind = Kind::text;
        QString text; // for a symbol, its SystemSymbol name
        Font font = Font::body;
        bool accent = false; // else the secondary label colour
        int spacingBefore = 0;
        friend bool operator==(const Item&, const Item&) = default;
    };

    qint64 filteredAssetsCount = 0;
    qint64 totalAssetsCount = 0;
    qint64 hiddenAssetCount = 0;
    bool hasActiveSearchQuery = false;
    bool isContentSyncPending = false;
    std::optional<QString> activeFilterName;
    bool isProcessing = false;
    bool isAwaitingSourceWork = false;
    qint64 networkPendingCount = 0;
    QString statusMessage; // "Ready" counts as none
    // The message's technical account, the line's tooltip when it says more than the message.
    QString statusDetail;
    bool showsProgressIndicator = false;
    QDateTime lastUpdated;

    friend bool operator==(const StatusBarPresentation&, const StatusBarPresentation&) = default;

    bool isWorking() const { return isContentSyncPending || isProcessing || isAwaitingSourceWork; }
    bool hasSpecificStatusMessage() const;
    bool showsUpdatingPlaceholder() const { return isWorking() && !hasSpecificStatusMessage(); }
    bool showsWorkingMessage() const { return isWorking() && hasSpecificStatusMessage(); }
    bool showsFilteredCount() const;
    bool showsPrimaryCount() const { return !showsWorkingMessage() || showsFilteredCount(); }
    QString countText() const;

    // "just now" under a minute (and for a time still to come), else whole minutes, hours or days.
    static QString relativeAgeText(const QDateTime& lastUpdated, const QDateTime& now);

    QList<Item> items(Variant variant, const QDateTime& now) const;
    QString compactText() const;
    // What assistive technology reads for the compact form.
    QString compactAccessibleLabel() const;
};

} // namespace glimmerdeck::ui
