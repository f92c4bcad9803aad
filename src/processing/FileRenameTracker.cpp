#include "processing/FileRenameTracker.h"

#include <algorithm>

namespace glimmerdeck::processing {

std::shared_ptr<FileRenameTracker::Rename> FileRenameTracker::begin(const QString& oldId,
                                                                    const library::ScreenshotSource& replacement,
                                                                    const QUuid& heldRunToken) {
    auto rename = std::make_shared<Rename>(oldId, replacement, heldRunToken);
    m_pending.insert(oldId, rename);
    return rename;
}

void FileRenameTracker::end(const std::shared_ptr<Rename>& rename) {
    if (const auto it = m_pending.constFind(rename->oldId); it != m_pending.cend() && *it == rename) m_pending.erase(it);
}

std::vector<std::shared_ptr<FileRenameTracker::Rename>> FileRenameTracker::concerning(
    const ScreenshotAssetSet& batch, const QUuid& runToken, const std::vector<std::shared_ptr<Rename>>& seen) const {
    std::vector<std::shared_ptr<Rename>> found;
    for (const auto& rename : m_pending) {
        if (!rename->heldRunToken.isNull() && rename->heldRunToken == runToken) continue;
        if (std::find(seen.begin(), seen.end(), rename) != seen.end()) continue;
        if (batch.contains(rename->oldId) || batch.contains(rename->replacement.id())) found.push_back(rename);
    }
    return found;
}

ScreenshotAssetSet FileRenameTracker::renamed(const ScreenshotAssetSet& batch, const Rename& rename) {
    ScreenshotAssetSet result;
    result.reserve(batch.size());
    for (const auto& asset : batch) result.append(asset.id() == rename.oldId ? rename.replacement : asset);
    return result;
}

} // namespace glimmerdeck::processing
