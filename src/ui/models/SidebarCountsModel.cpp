#include "ui/models/SidebarCountsModel.h"

#include "core/ReleaseOnPool.h"
#include "sources/FolderKey.h"

#include <QStringView>

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace glimmerdeck::ui {

namespace {

// The standard library's string hash is far cheaper than the SipHash QHash uses for strings here, and
// its tables keep each hash beside its key, so the long, alike paths are compared only on equal hashes.
std::u16string_view sidebarCountsKey(QStringView text) { return {text.utf16(), static_cast<std::size_t>(text.size())}; }

} // namespace

SidebarCountsModel::SidebarCountsModel(QObject* parent) : QObject(parent) {}

void SidebarCountsModel::updateCounts(const library::ScreenshotSourceSet& assets, qint64 photosLibraryCount,
                                      const QList<QUrl>& folders) {
    applyCounts(computeCounts(assets, photosLibraryCount, folders));
}

SidebarCountsModel::Counts SidebarCountsModel::computeCounts(const library::ScreenshotSourceSet& assets,
                                                             qint64 photosLibraryCount, const QList<QUrl>& folders) {
    Counts counts;
    counts.photosLibraryCount = photosLibraryCount;

    // One slot per distinct folder prefix, so two spellings of one folder share their count.
    QStringList prefixes;
    std::vector<std::size_t> slotOfFolder;
    slotOfFolder.reserve(static_cast<std::size_t>(folders.size()));
    for (const QUrl& folder : folders) {
        const QString prefix = sources::folderKey(folder).toLocalFile();
        qsizetype slot = prefixes.indexOf(prefix);
        if (slot < 0) {
            slot = prefixes.size();
            prefixes.append(prefix);
        }
        slotOfFolder.push_back(static_cast<std::size_t>(slot));
    }
    // Views into `prefixes`, which no longer changes.
    std::unordered_map<std::u16string_view, std::size_t> slotByPrefix;
    std::vector<bool> isPrefixLength;
    for (qsizetype slot = 0; slot < prefixes.size(); ++slot) {
        const QString& prefix = prefixes.at(slot);
        slotByPrefix.emplace(sidebarCountsKey(prefix), static_cast<std::size_t>(slot));
        if (isPrefixLength.size() <= static_cast<std::size_t>(prefix.size())) isPrefixLength.resize(prefix.size() + 1);
        isPrefixLength[static_cast<std::size_t>(prefix.size())] = true;
    }
    std::vector<qint64> countBySlot(static_cast<std::size_t>(prefixes.size()), 0);

    // The set holds a Photos item once (they are equal by local identifier), but a file in each state
    // it was listed in, so only files are told apart by id: views into the list's own ids.
    std::unordered_set<std::u16string_view> seenFiles;
    seenFiles.reserve(assets.size());
    qint64 photosItems = 0;
    for (const library::ScreenshotSource& source : assets) {
        const library::CustomAsset* file = source.customAsset();
        if (!file) {
            ++photosItems;
            continue;
        }
        const QString& id = file->id;
        if (!seenFiles.insert(sidebarCountsKey(id)).second || slotByPrefix.empty()) continue;
        // Each "/" ends a folder the file lies in; only lengths of saved prefixes can match.
        const auto longest = static_cast<qsizetype>(isPrefixLength.size()) - 1;
        for (qsizetype slash = id.indexOf(QLatin1Char('/')); slash >= 0 && slash < longest;
             slash = id.indexOf(QLatin1Char('/'), slash + 1)) {
            const qsizetype length = slash + 1;
            if (!isPrefixLength[static_cast<std::size_t>(length)]) continue;
            if (auto it = slotByPrefix.find(sidebarCountsKey(QStringView(id).first(length))); it != slotByPrefix.end()) {
                ++countBySlot[it->second];
            }
        }
    }
    counts.totalAssetsCount = static_cast<qint64>(seenFiles.size()) + photosItems;

    counts.folderAssetCounts.reserve(folders.size());
    for (qsizetype i = 0; i < folders.size(); ++i) {
        counts.folderAssetCounts.insert(folders.at(i), countBySlot[slotOfFolder[static_cast<std::size_t>(i)]]);
    }
    counts.madeFrom = assets;
    counts.folders = folders;
    return counts;
}

SidebarCountsModel::Counts SidebarCountsModel::followingCounts(const Counts& current,
                                                               const library::ScreenshotSourceSet& before,
                                                               const library::ScreenshotSourceSet& assets,
                                                               const std::optional<std::vector<std::size_t>>& added,
                                                               qint64 photosLibraryCount, const QList<QUrl>& folders) {
    if (!added || current.madeFrom.isEmpty() || !current.madeFrom.isSharedWith(before) || current.folders != folders) {
        return computeCounts(assets, photosLibraryCount, folders);
    }
    // Screenshots of new ids add to the distinct ones, and to each folder holding them.
    library::ScreenshotSourceSet put;
    for (const std::size_t index : *added) put.append(assets[index]);
    const Counts more = computeCounts(put, photosLibraryCount, folders);
    Counts counts = current;
    counts.totalAssetsCount += more.totalAssetsCount;
    counts.photosLibraryCount = photosLibraryCount;
    for (auto it = more.folderAssetCounts.cbegin(); it != more.folderAssetCounts.cend(); ++it) {
        if (it.value() != 0) counts.folderAssetCounts[it.key()] += it.value();
    }
    counts.madeFrom = assets;
    return counts;
}

void SidebarCountsModel::applyCounts(Counts counts) {
    if (counts.totalAssetsCount != m_counts.totalAssetsCount) {
        m_counts.totalAssetsCount = counts.totalAssetsCount;
        Q_EMIT totalAssetsCountChanged();
    }
    if (counts.photosLibraryCount != m_counts.photosLibraryCount) {
        m_counts.photosLibraryCount = counts.photosLibraryCount;
        Q_EMIT photosLibraryCountChanged();
    }
    if (counts.folderAssetCounts != m_counts.folderAssetCounts) {
        m_counts.folderAssetCounts = std::move(counts.folderAssetCounts);
        Q_EMIT folderAssetCountsChanged();
    }
    m_counts.folders = std::move(counts.folders);
    // It may be the last copy of a large list.
    releaseOnPool(std::exchange(m_counts.madeFrom, std::move(counts.madeFrom)));
}

} // namespace glimmerdeck::ui
