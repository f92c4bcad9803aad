#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <cmath>
#include <cstdint>
#include <vector>

namespace glimmerdeck {

// Which of a screenshot's vectors a bookkeeping row describes.
enum class EmbeddingKind { text, visual };

// The bookkeeping value of one stored vector (or of an asset's representative tile vector).
struct EmbeddingBookkeepingRow {
    QString assetId;
    std::int64_t dimensions = 0;
    double magnitude = 0;
    QDateTime createdAt;
    std::int64_t documentLength = 0;

    // Each value squared in single precision, summed in double.
    static double magnitudeOf(const std::vector<float>& vector) {
        double sum = 0;
        for (float v : vector) {
            const float square = v * v;
            sum += static_cast<double>(square);
        }
        return std::sqrt(sum);
    }
};

// The per-asset bookkeeping rows of stored vectors, kept in the cache database (one table per kind).
// Every operation may fail by throwing; the embedding store decides what a failure means.
class EmbeddingBookkeeping {
public:
    virtual ~EmbeddingBookkeeping() = default;

    virtual QCoro::Task<> saveRow(EmbeddingKind kind, EmbeddingBookkeepingRow row) = 0;
    virtual QCoro::Task<bool> hasRow(EmbeddingKind kind, QString assetId) = 0;
    virtual QCoro::Task<> deleteRow(EmbeddingKind kind, QString assetId) = 0;
    // The asset ids that have a visual row.
    virtual QCoro::Task<QSet<QString>> visualRowAssetIds() = 0;
    // One batch operation for many visual rows.
    virtual QCoro::Task<> deleteVisualRows(QSet<QString> assetIds) = 0;
    // Empties the kind's whole table.
    virtual QCoro::Task<> deleteAllRows(EmbeddingKind kind) = 0;
};

} // namespace glimmerdeck
