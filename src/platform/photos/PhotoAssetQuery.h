#pragma once

#include "platform/photos/PhotoAsset.h"

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <vector>

namespace glimmerdeck::platform {

// Which items a fetch or count selects and in which order: a filter on media type, subtype bits and
// creation-date bounds, a sort by creation date and a limit. Every provider answers through apply(),
// so all of them select, order and cut alike.
struct PhotoAssetQuery {
    enum class Order { newestFirst, oldestFirst };

    // Only items of this media type, when set.
    std::optional<int> mediaType;
    // Only items having at least one of these subtype bits, when set.
    std::optional<std::uint32_t> mediaSubtypeMask;
    // Creation date at or after this moment, when set.
    std::optional<QDateTime> createdFrom;
    // Creation date before this moment (or at it, with createdUntilInclusive), when set.
    std::optional<QDateTime> createdUntil;
    bool createdUntilInclusive = true;
    Order order = Order::newestFirst;
    // At most this many items (first ones in the order); none or 0: all.
    std::optional<std::size_t> limit;

    // The system's screenshot filter: images with the screenshot subtype bit.
    static PhotoAssetQuery screenshots();

    // True when the item passes the filter. An item without a creation date fails every date bound.
    bool matches(const PhotoAsset& asset) const;

    // The items of `candidates` that match, in the query's order and cut to its limit. Items with
    // equal dates keep a fixed order by local identifier; items without a date come last in both
    // orders.
    std::vector<PhotoAsset> apply(std::vector<PhotoAsset> candidates) const;
};

} // namespace glimmerdeck::platform
