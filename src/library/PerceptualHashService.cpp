#include "library/PerceptualHashService.h"

#include "core/AsyncKit.h"
#include "library/LibraryLog.h"

#include <array>
#include <cmath>
#include <vector>

namespace glimmerdeck::library {

namespace {

constexpr int kWidth = 9;
constexpr int kHeight = 8;

// For every destination cell, the source indices it covers and how much of each (box filter).
struct Span {
    int first = 0;
    std::vector<double> weights;
};

std::vector<Span> boxSpans(int sourceLength, int targetLength) {
    std::vector<Span> spans(targetLength);
    const double step = double(sourceLength) / double(targetLength);
    for (int i = 0; i < targetLength; ++i) {
        const double begin = i * step;
        const double end = (i + 1) * step;
        Span& span = spans[i];
        span.first = int(std::floor(begin));
        const int last = std::min(sourceLength - 1, int(std::ceil(end)) - 1);
        for (int s = span.first; s <= last; ++s) {
            const double overlap = std::min(end, double(s + 1)) - std::max(begin, double(s));
            span.weights.push_back(overlap > 0 ? overlap : 0.0);
        }
    }
    return spans;
}

} // namespace

PerceptualHashService::PerceptualHashService() = default;

PerceptualHashService& PerceptualHashService::shared() {
    // Lives until the process ends: its thread must not be stopped during static destruction.
    static auto* service = new PerceptualHashService();
    return *service;
}

std::optional<QString> PerceptualHashService::computeHash(const QImage& source) {
    if (source.isNull() || source.width() < 1 || source.height() < 1) return std::nullopt;
    // Drawn over black, as into an opaque grey bitmap: premultiplied colour, then fixed luma weights.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    const int w = image.width();
    const int h = image.height();
    const auto columns = boxSpans(w, kWidth);
    const auto rows = boxSpans(h, kHeight);

    // Columns first: every source row reduced to 9 values.
    std::vector<std::array<double, kWidth>> reducedRows(h);
    std::vector<double> luma(w);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = line[x];
            luma[x] = 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
        }
        for (int c = 0; c < kWidth; ++c) {
            double sum = 0;
            double weight = 0;
            for (size_t k = 0; k < columns[c].weights.size(); ++k) {
                sum += luma[columns[c].first + int(k)] * columns[c].weights[k];
                weight += columns[c].weights[k];
            }
            reducedRows[y][c] = weight > 0 ? sum / weight : 0;
        }
    }
    std::array<std::array<int, kWidth>, kHeight> grey{};
    for (int r = 0; r < kHeight; ++r) {
        for (int c = 0; c < kWidth; ++c) {
            double sum = 0;
            double weight = 0;
            for (size_t k = 0; k < rows[r].weights.size(); ++k) {
                sum += reducedRows[rows[r].first + int(k)][c] * rows[r].weights[k];
                weight += rows[r].weights[k];
            }
            grey[r][c] = std::clamp(int(std::lround(weight > 0 ? sum / weight : 0)), 0, 255);
        }
    }
    quint64 bits = 0;
    for (int r = 0; r < kHeight; ++r) {
        for (int c = 0; c < kWidth - 1; ++c) {
            if (grey[r][c] > grey[r][c + 1]) bits |= quint64(1) << (8 * r + c);
        }
    }
    return QStringLiteral("%1").arg(bits, 16, 16, QLatin1Char('0'));
}

QCoro::Task<std::optional<QString>> PerceptualHashService::hash(QImage image, std::optional<PerceptualHashKey> key) {
    return runOn(m_thread.executor(), [this, image = std::move(image), key = std::move(key)]() -> std::optional<QString> {
        if (key) {
            auto it = m_cache.constFind(key->assetId);
            if (it != m_cache.cend() && it->revision == key->revision) return it->hash;
        }
        auto value = computeHash(image);
        if (!value) {
            logAppLifecycle(LogLevel::error, QStringLiteral("PerceptualHashService: Failed to resize image to grayscale"));
            return std::nullopt;
        }
        if (key) {
            if (!m_cache.contains(key->assetId) && m_cache.size() >= kCacheLimit) m_cache.clear();
            m_cache.insert(key->assetId, Entry{key->revision, *value});
        }
        return value;
    });
}

QCoro::Task<int> PerceptualHashService::cachedCount() {
    return runOn(m_thread.executor(), [this] { return int(m_cache.size()); });
}

} // namespace glimmerdeck::library
