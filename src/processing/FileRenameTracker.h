#pragma once

#include "core/SharedResult.h"
#include "library/ScreenshotSource.h"
#include "processing/ScreenshotAssetSet.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <memory>
#include <vector>

namespace glimmerdeck::processing {

// The screenshot file renames in progress, one per old id, so that renames of different screenshots
// never disturb each other: each one leaves only its own entry when it ends. A run about to process a
// batch waits for the renames that concern it; a rename waits for the run that held its screenshot
// when it began, which is why a run never waits for such a rename. Confined to the main thread.
class FileRenameTracker {
public:
    struct Rename {
        QString oldId;
        library::ScreenshotSource replacement;
        // The token of the run whose batch held the old screenshot when the rename began; null if none.
        QUuid heldRunToken;
        // Set when the rename has ended: a value when it succeeded, its error when it failed.
        SharedResult<void> outcome;
    };

    // A later rename of the same old id takes the place of an earlier one that has not ended.
    std::shared_ptr<Rename> begin(const QString& oldId, const library::ScreenshotSource& replacement, const QUuid& heldRunToken);
    // Forgets `rename` unless a later rename of the same old id took its place.
    void end(const std::shared_ptr<Rename>& rename);
    bool isPending() const { return !m_pending.isEmpty(); }
    // The pending renames whose old or new id is in `batch`, leaving out those waiting for the run
    // `runToken` and those in `seen`.
    std::vector<std::shared_ptr<Rename>> concerning(const ScreenshotAssetSet& batch, const QUuid& runToken,
                                                    const std::vector<std::shared_ptr<Rename>>& seen) const;
    // `batch` with the old screenshot replaced by the replacement where it stands; when the batch
    // already holds the replacement, it stays once, at the earlier of the two places.
    static ScreenshotAssetSet renamed(const ScreenshotAssetSet& batch, const Rename& rename);

private:
    QHash<QString, std::shared_ptr<Rename>> m_pending;
};

} // namespace glimmerdeck::processing
