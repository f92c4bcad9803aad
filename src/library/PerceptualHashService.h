#pragma once

#include "core/ActorThread.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace glimmerdeck::library {

// Where a hash is remembered: the asset and the revision of its content (size and modification time
// of a file, the revision token and content revision of a Photos item). A new revision of the same
// asset is hashed afresh.
struct PerceptualHashKey {
    QString assetId;
    QString revision;
};

// 64-bit difference hash of an image as 16 lower-case hex digits: the image is squeezed to 9 × 8 grey
// pixels (area average, fixed luma weights, so the result is the same on every run) and bit 8r + c is
// set when pixel (r, c) is brighter than its right neighbour. One call at a time; hashes are kept per
// asset, at most kCacheLimit, and the cache is emptied whole when full.
class PerceptualHashService {
public:
    static constexpr int kCacheLimit = 4096;

    PerceptualHashService();
    static PerceptualHashService& shared();

    QCoro::Task<std::optional<QString>> hash(QImage image, std::optional<PerceptualHashKey> key = std::nullopt);

    // The hash of an image, without the cache (nullopt for an empty image).
    static std::optional<QString> computeHash(const QImage& image);

    QCoro::Task<int> cachedCount();

private:
    struct Entry {
        QString revision;
        QString hash;
    };
    ActorThread m_thread{QStringLiteral("perceptual-hash")};
    QHash<QString, Entry> m_cache;
};

} // namespace glimmerdeck::library
