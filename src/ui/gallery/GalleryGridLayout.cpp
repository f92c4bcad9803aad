#include "ui/gallery/GalleryGridLayout.h"

#include "core/AsyncKit.h"

#include <algorithm>
#include <cmath>

namespace glimmerdeck::ui {

namespace {

constexpr double kGalleryGridMinimumAspectRatio = 0.5;
constexpr double kGalleryGridMaximumAspectRatio = 2.0;

bool isUsableGalleryAspectRatio(double ratio) { return ratio > 0 && std::isfinite(ratio); }

double clampedGalleryAspectRatio(double ratio) {
    return std::clamp(ratio, kGalleryGridMinimumAspectRatio, kGalleryGridMaximumAspectRatio);
}

} // namespace

std::pair<int, int> GalleryGridLayout::visibleRange(const QRectF& viewport) const {
    if (placements.empty()) return {0, 0};
    const double height = viewport.height() < 1 ? 1 : viewport.height();
    const double maxOffset = std::max(contentHeight - height, 0.0);
    const double top = std::clamp(viewport.top() - topInset, 0.0, maxOffset);
    const double overscan = maximumItemHeight + 2 * spacing;
    const double low = std::max(top - overscan, 0.0);
    const double high = top + height + overscan;
    // Both searches rely on minY never decreasing in index order.
    const auto first = std::partition_point(placements.begin(), placements.end(),
                                            [low](const GalleryGridPlacement& p) { return p.frame.top() < low; });
    const auto last = std::partition_point(first, placements.end(),
                                           [high](const GalleryGridPlacement& p) { return p.frame.top() <= high; });
    const int count = static_cast<int>(placements.size());
    const int start = static_cast<int>(first - placements.begin());
    const int end = static_cast<int>(last - placements.begin());
    // At least one item whenever one starts at or below `low`.
    return {start, std::min(std::max(end, start + 1), count)};
}

namespace {

// Places items in order while `keepPlacing(the shortest column's height)` holds and `token` is not cancelled.
template <typename KeepPlacing>
GalleryGridLayout placeWaterfall(const GalleryGridLayoutInput& input, const CancellationToken& token,
                                 KeepPlacing&& keepPlacing) {
    static const std::vector<double> none;
    const std::vector<double>& ratios = input.itemAspectRatios ? *input.itemAspectRatios : none;
    const double spacing = input.spacing;
    const double available = std::max(input.containerWidth - 2 * input.horizontalInset, 1.0);
    // The greatest n with n × minimumWidth + (n − 1) × spacing ≤ available: truncated, not rounded.
    const double quotient = (available + spacing) / (input.minimumWidth + spacing);
    const int columnCount = quotient < 1 ? 1 : static_cast<int>(quotient);
    const double totalSpacing = spacing * (columnCount - 1);
    const double itemWidth = std::min(std::max((available - totalSpacing) / columnCount, 1.0), input.maximumWidth);
    // Centres the block of columns when maximumWidth keeps them from filling the row.
    const double leadingOffset = std::max((available - (totalSpacing + itemWidth * columnCount)) * 0.5, 0.0);
    const double fallback = isUsableGalleryAspectRatio(input.fallbackAspectRatio)
                                ? clampedGalleryAspectRatio(input.fallbackAspectRatio)
                                : 1.0;

    GalleryGridLayout layout;
    layout.itemCount = static_cast<int>(ratios.size());
    layout.columnCount = columnCount;
    layout.itemWidth = itemWidth;
    layout.spacing = spacing;
    layout.topInset = input.topInset;
    layout.contentWidth = available;
    layout.maximumItemHeight = 2 * itemWidth;
    layout.placements.reserve(ratios.size());

    std::vector<double> columnHeights(static_cast<std::size_t>(columnCount), 0.0);
    for (std::size_t i = 0; i < ratios.size(); ++i) {
        if (token.isCancelled()) break;
        // Ties go to the lowest column: only a strictly smaller height replaces the candidate.
        std::size_t column = 0;
        for (std::size_t c = 1; c < columnHeights.size(); ++c) {
            if (columnHeights[c] < columnHeights[column]) column = c;
        }
        if (!keepPlacing(columnHeights[column])) break;
        const double ratio =
            clampedGalleryAspectRatio(isUsableGalleryAspectRatio(ratios[i]) ? ratios[i] : fallback);
        const double height = itemWidth / ratio;
        const double x = leadingOffset + static_cast<double>(column) * (itemWidth + spacing);
        layout.placements.push_back({static_cast<int>(i), QRectF(x, columnHeights[column], itemWidth, height)});
        columnHeights[column] = (spacing + height) + columnHeights[column];
    }

    if (!ratios.empty()) {
        const double tallest = *std::max_element(columnHeights.begin(), columnHeights.end());
        layout.contentHeight = std::max(0.0, tallest - spacing);
    }
    return layout;
}

} // namespace

GalleryGridLayout galleryWaterfallLayout(const GalleryGridLayoutInput& input, const CancellationToken& token) {
    return placeWaterfall(input, token, [](double) { return true; });
}

GalleryGridLayout galleryWaterfallLayoutDownTo(const GalleryGridLayoutInput& input, double bottom) {
    // An item starts at the shortest column's height, which never decreases: once that is below `bottom`,
    // so is every later item's top.
    return placeWaterfall(input, CancellationToken{}, [bottom](double top) { return top <= bottom; });
}

QCoro::Task<GalleryGridLayout> galleryWaterfallLayoutOnPool(GalleryGridLayoutInput input, CancellationToken token) {
    auto computing = runOn(Executor::pool(), [input = std::move(input), token = std::move(token)] {
        return galleryWaterfallLayout(input, token);
    });
    co_return co_await std::move(computing);
}

} // namespace glimmerdeck::ui
