/*
 * Posts library changes on the default notification center. Each function packs its argument into
 * a user info map under the shared keys and hands it over at once; nothing is stored here.
 */
#include "library/AppNotifications.h"

#include "core/NotificationCenter.h"

namespace glimmerdeck::library {

void postAssetDuplicateSignatureDidChange(const std::optional<QStringList>& assetIds) {
    QVariantMap userInfo;
    if (assetIds) userInfo.insert(AppNotificationKey::assetIds, *assetIds);
    NotificationCenter::defaultCenter().post(AppNotification::assetDuplicateSignatureDidChange, userInfo);
}

void postOCRTextDidChange(const std::optional<QStringList>& assetIds) {
    // An absent list means that any asset may have changed, so it must go on to the post; an empty
    // one means that none did and stops here.
    if (assetIds && assetIds->isEmpty()) return;
    QVariantMap userInfo;
    if (assetIds) userInfo.insert(AppNotificationKey::assetIds, *assetIds);
    NotificationCenter::defaultCenter().post(AppNotification::ocrTextDidChange, userInfo);
}

void postSearchImprovementStatusDidChange(bool hasPendingWork) {
    NotificationCenter::defaultCenter().post(AppNotification::searchImprovementStatusDidChange,
                                             {{AppNotificationKey::hasPendingWork, hasPendingWork}});
}

} // namespace glimmerdeck::library
