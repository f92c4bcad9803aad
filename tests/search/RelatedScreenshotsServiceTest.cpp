#include "analysis/OCRService.h"
#include "core/AsyncKit.h"
#include "core/ModelInferenceCoordinator.h"
#include "library/CanonicalFileURL.h"
#include "library/SQLiteCacheService.h"
#include "logging/LogPrivacyRedactor.h"
#include "search/RelatedScreenshotsService.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "support/search/RelatedScreenshotsStack.h"
#include "vectors/EmbeddingRecordIds.h"
#include "vectors/SemanticSearchService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>

using namespace glimmerdeck;
using namespace glimmerdeck::search;
using library::ScreenshotSource;
using testing::ElementsAre;
using testing::UnorderedElementsAre;
using Kind = RelatedScreenshotMatchKind;

namespace {

// The real vector database, watched: it notes the hits asked per visual query vector and counts the
// queries of each collection. Records the test names come back without a distance, after the
// measured ones of their row, as a database answers hits it did not measure.
class ObservedEngine final : public LiveVectorEngine {
public:
    // (query vector's position in the call, asset id) → answer that record without a distance
    using Unmeasured = std::function<bool(std::size_t, const QString&)>;

    VectorQueryResult query(const QString& collection, const std::vector<std::vector<float>>& queries,
                            std::uint32_t resultCount, VectorInclude include) override {
        VectorQueryResult reply = LiveVectorEngine::query(collection, queries, resultCount, include);
        std::lock_guard lock(mutex);
        if (collection != EmbeddingRecordIds::visualCollectionName) {
            ++textQueries;
            return reply;
        }
        ++visualQueries;
        lastVisualHitsPerVector = resultCount;
        if (unmeasured && reply.distances) {
            for (std::size_t row = 0; row < reply.ids.size(); ++row) {
                std::vector<QString> measuredIds, unmeasuredIds;
                std::vector<float> distances;
                for (std::size_t i = 0; i < reply.ids[row].size(); ++i) {
                    const QString& id = reply.ids[row][i];
                    if (unmeasured(row, EmbeddingRecordIds::assetID(id))) {
                        unmeasuredIds.push_back(id);
                    } else {
                        measuredIds.push_back(id);
                        distances.push_back((*reply.distances)[row][i]);
                    }
                }
                measuredIds.insert(measuredIds.end(), unmeasuredIds.begin(), unmeasuredIds.end());
                reply.ids[row] = std::move(measuredIds);
                (*reply.distances)[row] = std::move(distances);
            }
        }
        return reply;
    }

    std::mutex mutex;
    Unmeasured unmeasured;
    int textQueries = 0;
    int visualQueries = 0;
    std::uint32_t lastVisualHitsPerVector = 0;
};

constexpr int dimension = 8;

// A point of the small test space: the given axes set, the others 0. Squared distances between such
// points are sums of squares, so a hit's distance is chosen by its offset.
std::vector<float> point(std::initializer_list<std::pair<int, float>> axes) {
    std::vector<float> v(dimension, 0.0f);
    for (const auto& [axis, value] : axes) v[static_cast<std::size_t>(axis)] = value;
    return v;
}

// The point at squared distance `distance` from the unit vector on `axis`, offset along `offsetAxis`.
std::vector<float> near(int axis, float distance, int offsetAxis) {
    return point({{axis, 1.0f}, {offsetAxis, std::sqrt(distance)}});
}

QString photos(const char* name) { return QStringLiteral("photos://") + QLatin1String(name); }

const QString plentyOfText = QStringLiteral(
    "Quarterly invoice for the hosting account: compute hours, storage volumes, outbound traffic, "
    "support plan and taxes are listed per region with totals due by the end of the month");

class RelatedScreenshotsServiceTest : public test::TempRootTest, protected test::RelatedScreenshotsStack {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        buildStack(root(), paths(), engine);
    }
    void TearDown() override {
        tearDownStack();
        TempRootTest::TearDown();
    }

    // A real screenshot file; its id is its canonical path.
    QString file(const QString& name, QColor left = Qt::red, QColor right = Qt::blue) {
        QDir().mkpath(path(QStringLiteral("shots")));
        const QString location = path(QStringLiteral("shots/") + name + QStringLiteral(".png"));
        test::writeImage(test::twoToneImage(64, 48, left, right), location);
        return library::canonicalFilePath(location);
    }
    static ScreenshotSource source(const QString& id) { return *ScreenshotSource::fromAssetId(id); }

    QStringList visual(const QString& id, int limit, CancellationToken token = {}) {
        return blockingWait(service->findVisualMatches(id, source(id), limit, token));
    }
    QStringList semanticMatches(const QString& id, int limit) {
        return blockingWait(service->findSemanticMatches(id, limit));
    }
    RelatedScreenshotMatches related(const QString& id, int limit) {
        return blockingWait(service->findRelatedMatches(id, source(id), limit));
    }
    QStringList toppedUp(const QString& id, int limit) {
        return blockingWait(service->findVisualThenSemanticMatches(id, source(id), limit));
    }
    int textQueries() {
        std::lock_guard lock(engine->mutex);
        return engine->textQueries;
    }

    static QString token(const QString& id) { return LogPrivacyRedactor::stableToken(id, QStringLiteral("asset")); }

    const std::shared_ptr<ObservedEngine> engine = std::make_shared<ObservedEngine>();
};

TEST(RelatedScreenshotsFetchCounts, OverFetchForTheScreenshotItselfAndTheThreshold) {
    struct Case {
        int limit;
        std::int64_t visual;
        std::int64_t semantic;
    };
    for (const Case& c : {Case{0, 1, 1}, Case{1, 8, 2}, Case{5, 40, 6}, Case{100, 800, 101}}) {
        EXPECT_EQ(RelatedScreenshotsService::visualFetchCount(c.limit), c.visual) << c.limit;
        EXPECT_EQ(RelatedScreenshotsService::semanticFetchCount(c.limit), c.semantic) << c.limit;
    }
}

// Every query vector is asked at once; an id counts at the best distance any vector gave it, and
// only when that is within 0.63, however few ids are left.
TEST_F(RelatedScreenshotsServiceTest, BestDistanceOverAllQueryVectorsWithinTheThreshold) {
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    const QString shot = photos("shot");
    storeTiles(shot, {point({{0, 1.0f}}), point({{1, 1.0f}})}); // the query vectors q0 and q1
    storeTiles(photos("x"), {near(0, 0.7f, 2), near(1, 0.5f, 3)});   // 0.7 to q0, then 0.5 to q1
    storeTiles(photos("w"), {near(0, 0.52f, 4), near(1, 0.72f, 5)}); // 0.52 to q0, then 0.72 to q1
    storeTiles(photos("y"), {near(0, 0.6f, 6)});
    storeTiles(photos("z"), {near(1, 0.64f, 7)});

    // Only the smaller distance of each id orders x (0.5), w (0.52) and y (0.6).
    EXPECT_THAT(visual(shot, 5), ElementsAre(photos("x"), photos("w"), photos("y")));
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("Found 3 related screenshots for ") + token(shot) +
                                         QStringLiteral(" (aggregated over 2 source variants, threshold=0.63)")));
    EXPECT_THAT(visual(shot, 2), ElementsAre(photos("x"), photos("w")));
}

// Ids that came only without a distance follow the measured ones, in the order first seen; an id
// measured by any query vector is ranked by that measure.
TEST_F(RelatedScreenshotsServiceTest, HitsWithoutADistanceFollowInTheOrderFirstSeen) {
    const QString shot = photos("shot");
    storeTiles(shot, {point({{0, 1.0f}}), point({{1, 1.0f}})});
    storeTiles(photos("d1"), {near(0, 0.1f, 2)});
    storeTiles(photos("d2"), {near(0, 0.3f, 3)});
    storeTiles(photos("far"), {near(0, 2.0f, 4)});
    storeTiles(photos("n1"), {near(0, 0.9f, 5)});
    storeTiles(photos("n2"), {near(0, 0.8f, 6)}); // seen before n1
    {
        std::lock_guard lock(engine->mutex);
        engine->unmeasured = [](std::size_t row, const QString& id) {
            if (id == photos("n1") || id == photos("n2")) return true;
            return row == 1 && (id == photos("d2") || id == photos("far"));
        };
    }
    EXPECT_THAT(visual(photos("shot"), 10), ElementsAre(photos("d1"), photos("d2"), photos("n2"), photos("n1")));
    EXPECT_THAT(visual(photos("shot"), 3), ElementsAre(photos("d1"), photos("d2"), photos("n2")));
}

// A file deleted since it was indexed is named by neither method; a Photos item is kept unchecked,
// and the screenshot never names itself.
TEST_F(RelatedScreenshotsServiceTest, DeletedFilesAreLeftOutAndPhotosItemsKept) {
    const QString shot = file(QStringLiteral("shot"));
    const QString kept = file(QStringLiteral("kept"));
    const QString deleted = file(QStringLiteral("deleted"));
    const QString photo = photos("item");
    storeTiles(shot, {point({{0, 1.0f}})});
    storeTiles(kept, {near(0, 0.2f, 1)});
    storeTiles(deleted, {near(0, 0.1f, 2)});
    storeTiles(photo, {near(0, 0.3f, 3)});
    indexText(shot, plentyOfText);
    indexText(kept, QStringLiteral("Invoice for the hosting account with storage and traffic totals"));
    indexText(deleted, QStringLiteral("Hosting account invoice, quarterly totals per region"));
    indexText(photo, QStringLiteral("Monthly invoice: compute hours and support plan"));
    ASSERT_TRUE(QFile::remove(deleted));

    EXPECT_THAT(visual(shot, 5), ElementsAre(kept, photo));
    EXPECT_THAT(semanticMatches(shot, 5), UnorderedElementsAre(kept, photo));
}

// With limit 0 the store is asked for one screenshot (twelve tile hits) per query vector, and every
// operation answers with nothing.
TEST_F(RelatedScreenshotsServiceTest, LimitZeroAsksForOnePerVectorAndReturnsNothing) {
    const QString shot = photos("shot");
    storeTiles(shot, {point({{0, 1.0f}})});
    storeTiles(photos("a"), {near(0, 0.1f, 1)});
    indexText(shot, plentyOfText);
    indexText(photos("a"), QStringLiteral("Hosting invoice with compute hours, storage and traffic per region"));

    EXPECT_TRUE(visual(shot, 0).isEmpty());
    {
        std::lock_guard lock(engine->mutex);
        EXPECT_EQ(engine->lastVisualHitsPerVector, static_cast<std::uint32_t>(EmbeddingRecordIds::maxTiles));
    }
    EXPECT_TRUE(semanticMatches(shot, 0).isEmpty());
    EXPECT_TRUE(related(shot, 0).assetIDs.isEmpty());
    EXPECT_TRUE(toppedUp(shot, 0).isEmpty());
    ASSERT_THAT(visual(shot, 1), ElementsAre(photos("a"))); // the same store answers a limit of 1
}

// Three visual ids and limit 5: the first two semantic ids not among them complete the list. With
// five visual ids no semantic search is made.
TEST_F(RelatedScreenshotsServiceTest, VisualMatchesToppedUpWithSemanticOnes) {
    const QString shot = photos("shot");
    storeTiles(shot, {point({{0, 1.0f}})});
    const QStringList visualIds{photos("v1"), photos("v2"), photos("v3")};
    for (int i = 0; i < visualIds.size(); ++i) storeTiles(visualIds[i], {near(0, 0.1f * float(i + 1), i + 1)});
    indexText(shot, plentyOfText);
    indexText(visualIds[0], plentyOfText); // the nearest text, already listed by its pixels
    indexText(photos("s1"), QStringLiteral("Hosting account invoice, quarterly totals per region"));
    indexText(photos("s2"), QStringLiteral("Monthly invoice: compute hours and support plan"));
    indexText(photos("s3"), QStringLiteral("Storage volumes and outbound traffic billed this quarter"));

    const QStringList semanticList = semanticMatches(shot, 5);
    ASSERT_EQ(semanticList.value(0), visualIds[0]);
    QStringList expected = visualIds;
    for (const auto& id : semanticList.mid(1, 2)) expected.append(id);
    EXPECT_EQ(toppedUp(shot, 5), expected);

    const int before = textQueries();
    EXPECT_EQ(toppedUp(shot, 3), visualIds);
    EXPECT_EQ(textQueries(), before);
}

// The detail view matches screenshots with little text by their pixels, even where the text would
// find something, and the others by their text.
TEST_F(RelatedScreenshotsServiceTest, LittleTextIsMatchedVisuallyAndPlentyByText) {
    // Every screenshot lies 0.49 from the neighbour and 0.98 from the others.
    storeTiles(photos("neighbour"), {point({{0, 1.0f}})});
    indexText(photos("s1"), QStringLiteral("Invoice for the hosting account with storage and traffic totals"));
    indexText(photos("s2"), QStringLiteral("Wi-Fi settings, network LTE 9:41 and the hosting account"));
    struct Case {
        const char* name;
        std::optional<QString> text;
        Kind kind;
    };
    const Case cases[] = {
        {"no text", std::nullopt, Kind::visual},
        {"blank text", QStringLiteral("  \n "), Kind::visual},
        {"little text", QStringLiteral("Wi-Fi 9:41 LTE hosting"), Kind::visual},
        {"plenty of text", plentyOfText, Kind::semantic},
    };
    int axis = 0;
    for (const Case& c : cases) {
        const QString shot = photos(c.name);
        storeTiles(shot, {near(0, 0.49f, ++axis)});
        if (c.text) recognize(shot, *c.text);
        const auto matches = related(shot, 5);
        EXPECT_EQ(matches.kind, c.kind) << c.name;
        if (c.kind == Kind::visual) {
            EXPECT_THAT(matches.assetIDs, ElementsAre(photos("neighbour"))) << c.name;
        } else {
            EXPECT_FALSE(matches.assetIDs.isEmpty()) << c.name;
            EXPECT_EQ(matches.assetIDs, semanticMatches(shot, 5)) << c.name;
        }
        if (c.text && !c.text->trimmed().isEmpty()) {
            EXPECT_FALSE(semanticMatches(shot, 5).isEmpty()) << c.name << ": its text alone would find something";
        }
    }
}

// Plenty of text whose semantic search finds nothing but the screenshot itself: the visual list.
TEST_F(RelatedScreenshotsServiceTest, SemanticFindingNothingFallsBackToVisual) {
    const QString shot = photos("shot");
    storeTiles(shot, {point({{0, 1.0f}})});
    storeTiles(photos("neighbour"), {near(0, 0.2f, 1)});
    indexText(shot, plentyOfText);
    ASSERT_TRUE(semanticMatches(shot, 5).isEmpty());

    const auto matches = related(shot, 5);
    EXPECT_EQ(matches.kind, Kind::visual);
    EXPECT_THAT(matches.assetIDs, ElementsAre(photos("neighbour")));
}

// Without stored tiles the screenshot's image is embedded once, with priority, and its neighbours
// are those of that one vector.
TEST_F(RelatedScreenshotsServiceTest, WithoutStoredTilesTheImageIsEmbedded) {
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    const QString shot = file(QStringLiteral("shot"));
    const auto image = blockingWait(images->image(source(shot)));
    ASSERT_TRUE(image);
    const auto vector = blockingWait(siglip->embedImage(*image, false));
    storeTiles(photos("twin"), {vector});

    EXPECT_THAT(visual(shot, 5), ElementsAre(photos("twin")));
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("Found 1 related screenshots for ") + token(shot) +
                                         QStringLiteral(" (aggregated over 1 source variants, threshold=0.63)")));
}

// No image, or no image encoder: a warning and an empty list, and the detail view still says visual.
TEST_F(RelatedScreenshotsServiceTest, NoImageOrNoEncoderGivesAnEmptyVisualList) {
    test::LoggerHarness logs(paths());
    storeTiles(photos("other"), {std::vector<float>(32, 0.1f)});

    // Photos items cannot be loaded without a Photos service.
    const QString unloadable = photos("unloadable");
    const auto matches = related(unloadable, 5);
    EXPECT_EQ(matches.kind, Kind::visual);
    EXPECT_TRUE(matches.assetIDs.isEmpty());
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("Could not load image for ") + token(unloadable)));

    siglipUsable = false;
    EXPECT_TRUE(visual(file(QStringLiteral("shot")), 5).isEmpty());
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("SigLIP 2 service not available")));
}

// Cancelled while its image waits for the inference permit: an empty list and no error.
TEST_F(RelatedScreenshotsServiceTest, CancelledImageEmbeddingEndsQuietly) {
    test::LoggerHarness logs(paths());
    const QString shot = file(QStringLiteral("shot"));
    storeTiles(photos("other"), {std::vector<float>(32, 0.1f)});
    ASSERT_TRUE(blockingWait(siglip->ensureImageEncoderLoaded(false)));
    auto held = blockingWait(coordinator.acquire(ModelInferenceCoordinator::Workload::textEmbedding, false));

    CancellationSource cancellation;
    auto pending = service->findVisualMatches(shot, source(shot), 5, cancellation.token());
    QElapsedTimer waited;
    waited.start();
    while (coordinator.semaphore().priorityWaiterCount() == 0 && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(coordinator.semaphore().priorityWaiterCount(), 1u); // the image vector waits, with priority
    cancellation.cancel();

    EXPECT_TRUE(blockingWait(std::move(pending)).isEmpty());
    for (const auto& message : logs.messages())
        EXPECT_FALSE(message.startsWith(QStringLiteral("Failed to find related screenshots"))) << message.toStdString();
}

TEST_F(RelatedScreenshotsServiceTest, RequiredCollaboratorsAreNamed) {
    struct Case {
        const char* field;
        RelatedScreenshotsService::Dependencies dependencies;
    };
    const Case cases[] = {
        {"store", {nullptr, semantic.get(), ocr.get(), images.get(), siglip.get()}},
        {"semanticSearch", {store.get(), nullptr, ocr.get(), images.get(), siglip.get()}},
    };
    for (const Case& c : cases) {
        try {
            RelatedScreenshotsService unwired(c.dependencies);
            ADD_FAILURE() << "built without " << c.field;
        } catch (const std::invalid_argument& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.field));
        }
    }
}

// The shared service exists once the composition root has named its collaborators, and stays the one.
TEST_F(RelatedScreenshotsServiceTest, SharedServiceIsMadeOnceFromTheInstalledCollaborators) {
    EXPECT_EQ(RelatedScreenshotsService::shared(), nullptr);
    RelatedScreenshotsService::setSharedDependencies({store.get(), semantic.get(), ocr.get(), images.get(), siglip.get()});
    const auto shared = RelatedScreenshotsService::shared();
    ASSERT_NE(shared, nullptr);
    RelatedScreenshotsService::setSharedDependencies({store.get(), semantic.get(), ocr.get(), images.get(), siglip.get()});
    EXPECT_EQ(RelatedScreenshotsService::shared(), shared);

    storeTiles(photos("shot"), {point({{0, 1.0f}})});
    storeTiles(photos("a"), {near(0, 0.1f, 1)});
    EXPECT_THAT(blockingWait(shared->findVisualMatches(photos("shot"), source(photos("shot")), 5)),
                ElementsAre(photos("a")));
}

} // namespace
