/*
 * Pins the texts that other code and people see: notification names, the payload each post
 * carries, and the descriptions of OCR and search errors. The notification tests register an
 * observer at the default centre, call a post function and look at what the callback stored. They
 * read it straight after posting, so delivery to a context on the posting thread has to be
 * immediate. The error test needs no observer and compares finished strings.
 */
#include "core/NotificationCenter.h"
#include "library/AppNotifications.h"
#include "library/OCRServiceError.h"
#include "library/SemanticSearchError.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::library;

// The names are compared with literals, so changing a constant's value fails here even when the
// code that uses the constant still agrees with itself.
TEST(AppNotifications, NamesAndKeys) {
    const QStringList names = {AppNotification::onboardingCompleted, AppNotification::photosLibraryScreenshotsDeleted,
                               AppNotification::networkStatusChanged, AppNotification::searchImprovementStatusDidChange,
                               AppNotification::searchIndexDidImprove, AppNotification::watchedFolderMissing,
                               AppNotification::screenshotFileRenamed, AppNotification::folderAssetsRemoved,
                               AppNotification::assetDuplicateSignatureDidChange,
                               AppNotification::searchDuplicateSignatureCacheDidChange};
    EXPECT_EQ(names, (QStringList{"OnboardingCompleted", "PhotosLibraryScreenshotsDeleted", "NetworkStatusChanged",
                                  "SearchImprovementStatusDidChange", "SearchIndexDidImprove", "WatchedFolderMissing",
                                  "ScreenshotFileRenamed", "FolderAssetsRemoved", "AssetDuplicateSignatureDidChange",
                                  "SearchDuplicateSignatureCacheDidChange"}));
}

// A list, an empty list and no list are three different messages. The receiver tells the last two
// apart by whether the assetIds key is present.
TEST(AppNotifications, DuplicateSignatureChangesCarryTheirIdsOrNothing) {
    QObject context;
    std::vector<Notification> received;
    // The callback writes to a local list by reference. The observation is declared after that
    // list and so is destroyed first, which ends the observing while the list still exists.
    auto observation = NotificationCenter::defaultCenter().addObserver(
        AppNotification::assetDuplicateSignatureDidChange, nullptr, &context,
        [&](const Notification& n) { received.push_back(n); });

    postAssetDuplicateSignatureDidChange(QStringList{QStringLiteral("photos://A"), QStringLiteral("/x/b.png")});
    postAssetDuplicateSignatureDidChange(QStringList{});
    postAssetDuplicateSignatureDidChange(std::nullopt);
    // Stops the test here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].userInfo.value(QStringLiteral("assetIds")).toStringList(),
              (QStringList{QStringLiteral("photos://A"), QStringLiteral("/x/b.png")}));
    // An empty list keeps its key, so this post says that no ids are named, while nullopt below
    // sends no key at all.
    EXPECT_EQ(received[1].userInfo.keys(), QStringList{QStringLiteral("assetIds")});
    EXPECT_TRUE(received[1].userInfo.value(QStringLiteral("assetIds")).toStringList().isEmpty());
    EXPECT_TRUE(received[2].userInfo.isEmpty());
    EXPECT_EQ(received[0].sender, nullptr);
}

// The whole payload is compared, so an extra key beside hasPendingWork would fail as well.
TEST(AppNotifications, SearchImprovementStatus) {
    QObject context;
    QVariantMap info;
    auto observation = NotificationCenter::defaultCenter().addObserver(
        AppNotification::searchImprovementStatusDidChange, nullptr, &context, [&](const Notification& n) { info = n.userInfo; });
    postSearchImprovementStatusDidChange(true);
    EXPECT_EQ(info, (QVariantMap{{QStringLiteral("hasPendingWork"), true}}));
}

// A cause can be a standard exception or the application's own error type, and its text follows
// the colon. Without a cause the description ends at the path, with no colon left over.
TEST(ServiceErrors, Descriptions) {
    const std::runtime_error plain("disk full");
    const GlimmerdeckError ours(QStringLiteral("Model file missing"));
    struct Case {
        QString description;
        QString expected;
    };
    // The query length counts characters as a reader sees them: e with a combining accent and an
    // emoji with a skin tone take six UTF-16 units but count as 2.
    const std::vector<Case> cases = {
        {OCRServiceError::cacheFailed(QStringLiteral("write"), plain).description(), "OCR cache write failed: disk full"},
        {OCRServiceError::imageLoadFailed(QStringLiteral("photos://A/1")).description(), "Failed to load image for OCR: photos://A/1"},
        {OCRServiceError::textRecognitionFailed(QStringLiteral("/x/a.png")).description(), "Text recognition failed for /x/a.png"},
        {OCRServiceError::textRecognitionFailed(QStringLiteral("/x/a.png"), &ours).description(),
         "Text recognition failed for /x/a.png: Model file missing"},
        {SemanticSearchError::embeddingGenerationFailed(QStringLiteral("a"), plain).description(),
         "Failed to generate embedding for a: disk full"},
        {SemanticSearchError::modelLoadFailed(ours).description(), "Failed to load semantic search model: Model file missing"},
        {SemanticSearchError::searchFailed(QStringLiteral("abc"), plain).description(), "Semantic search failed (queryLength=3): disk full"},
        {SemanticSearchError::searchFailed(QStringLiteral("e\u0301👍🏽"), plain).description(),
         "Semantic search failed (queryLength=2): disk full"},
        {SemanticSearchError::loadingDisabled().description(), "Semantic search is disabled due to repeated model loading failures"},
        {SemanticSearchError::modelNotAvailable().description(), "Semantic search model is not available"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.description, c.expected);
    // A search failure reports the length of the query and leaves out its words, so the text a
    // user typed does not reach the message.
    EXPECT_EQ(SemanticSearchError::searchFailed(QStringLiteral("secret words"), plain).description().contains(QLatin1String("secret")),
              false);
}
