#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace glimmerdeck::library {

// Names of the in-process notifications the library subsystems share, posted on
// NotificationCenter::defaultCenter(), and the keys of their user info.
namespace AppNotification {
inline const QString onboardingCompleted = QStringLiteral("OnboardingCompleted");
// User info "assetIds": the set of ids of the deleted Photos screenshots.
inline const QString photosLibraryScreenshotsDeleted = QStringLiteral("PhotosLibraryScreenshotsDeleted");
inline const QString networkStatusChanged = QStringLiteral("NetworkStatusChanged");
inline const QString searchImprovementStatusDidChange = QStringLiteral("SearchImprovementStatusDidChange");
inline const QString searchIndexDidImprove = QStringLiteral("SearchIndexDidImprove");
inline const QString watchedFolderMissing = QStringLiteral("WatchedFolderMissing");
inline const QString screenshotFileRenamed = QStringLiteral("ScreenshotFileRenamed");
inline const QString folderAssetsRemoved = QStringLiteral("FolderAssetsRemoved");
inline const QString assetDuplicateSignatureDidChange = QStringLiteral("AssetDuplicateSignatureDidChange");
inline const QString searchDuplicateSignatureCacheDidChange = QStringLiteral("SearchDuplicateSignatureCacheDidChange");
// User info "assetIds" (list of ids) when known; without it any asset may have changed.
inline const QString searchMetadataDidChange = QStringLiteral("searchMetadataDidChange");
// Recognised text was written or removed. User info "assetIds" (list of ids) when known; without it
// the text of any asset may have changed.
inline const QString ocrTextDidChange = QStringLiteral("ocrTextDidChange");
} // namespace AppNotification

namespace AppNotificationKey {
inline const QString isConnected = QStringLiteral("isConnected");
inline const QString hasPendingWork = QStringLiteral("hasPendingWork");
inline const QString path = QStringLiteral("path");
inline const QString original = QStringLiteral("original");
inline const QString renamed = QStringLiteral("renamed");
inline const QString removedIds = QStringLiteral("removedIds");
inline const QString assetIds = QStringLiteral("assetIds");
} // namespace AppNotificationKey

// "AssetDuplicateSignatureDidChange": with a list (even an empty one) the user info holds it under
// "assetIds"; without one there is no user info.
void postAssetDuplicateSignatureDidChange(const std::optional<QStringList>& assetIds);

// "ocrTextDidChange": with ids under "assetIds" (an empty list posts nothing); without, no user info.
void postOCRTextDidChange(const std::optional<QStringList>& assetIds);

// "SearchImprovementStatusDidChange" with "hasPendingWork".
void postSearchImprovementStatusDidChange(bool hasPendingWork);

} // namespace glimmerdeck::library
