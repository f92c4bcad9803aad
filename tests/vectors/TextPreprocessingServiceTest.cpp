/*
 * Checks that the service builds document text from two caches looked up by asset id and leaves
 * the wording to the processor. FakeCaches supplies the lookups as coroutines, answers from its
 * tables and records the ids it was asked for. The tests drive the service through blockingWait
 * and compare its answers with a separate TextPreprocessingProcessor, so a change to the
 * processor's rules needs no new expected strings here. The last test reads the captured log.
 */
#include "core/AsyncKit.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "vectors/TextPreprocessingService.h"

#include <QHash>
#include <QStringList>

#include <gtest/gtest.h>

using namespace glimmerdeck;

namespace {

// Two cache tables and the ids each was asked for.
struct FakeCaches {
    QHash<QString, QString> recognized;
    QHash<QString, QString> descriptions;
    QStringList askedRecognized;
    QStringList askedDescriptions;

    // The lambdas capture this, so the FakeCaches object must stay in place and outlive the
    // service built from its dependencies.
    TextPreprocessingService::Dependencies dependencies() {
        TextPreprocessingService::Dependencies deps;
        deps.cachedRecognizedText = [this](QString id) -> QCoro::Task<std::optional<QString>> {
            askedRecognized.push_back(id);
            // The contains check keeps a miss (nullopt) apart from a stored empty string; value()
            // would return an empty QString for both.
            if (!recognized.contains(id)) co_return std::nullopt;
            co_return recognized.value(id);
        };
        deps.cachedVisualDescription = [this](QString id) -> QCoro::Task<std::optional<QString>> {
            askedDescriptions.push_back(id);
            if (!descriptions.contains(id)) co_return std::nullopt;
            co_return descriptions.value(id);
        };
        return deps;
    }
};

} // namespace

TEST(TextPreprocessingService, DocumentTextComesFromBothCachesUnderTheAssetId) {
    FakeCaches caches;
    const QString photo = QStringLiteral("photos://ABC-123/L0/001");
    const QString text = QStringLiteral("Quarterly revenue report for the sales team, approved by finance on Monday");
    const QString description = QStringLiteral("A spreadsheet window with a bar chart of monthly revenue figures");
    caches.recognized.insert(photo, text);
    caches.descriptions.insert(photo, description);
    TextPreprocessingService service(caches.dependencies());

    const auto document = blockingWait(service.documentText(photo));
    // Comparing with a list of exactly one id fails on a repeated lookup as well as on a changed
    // id.
    EXPECT_EQ(caches.askedRecognized, QStringList{photo});
    EXPECT_EQ(caches.askedDescriptions, QStringList{photo});
    ASSERT_TRUE(document.has_value());
    TextPreprocessingProcessor reference;
    EXPECT_EQ(document, reference.prepareDocumentText(text, description)) << "the processor's answer, unchanged";

    // Only a description: still a document.
    const QString file = QStringLiteral("/home/user/Pictures/Screenshots/shot.png");
    caches.descriptions.insert(file, description);
    // The recognized table has no entry for this path, so that lookup misses, and the result must
    // equal the one for an empty recognized text.
    EXPECT_EQ(blockingWait(service.documentText(file)), reference.prepareDocumentText(QString(), description));
}

TEST(TextPreprocessingService, NoCachedTextGivesNoDocument) {
    FakeCaches caches;
    TextPreprocessingService service(caches.dependencies());
    EXPECT_EQ(blockingWait(service.documentText(QStringLiteral("photos://none"))), std::nullopt);
    // A miss in one cache must not skip the other: both are asked once.
    EXPECT_EQ(caches.askedRecognized.size(), 1);
    EXPECT_EQ(caches.askedDescriptions.size(), 1);
}

TEST(TextPreprocessingService, QueryIsPreparedByTheProcessor) {
    FakeCaches caches;
    TextPreprocessingService service(caches.dependencies());
    const QString query = QStringLiteral("  invoice from march  ");
    const QString prepared = blockingWait(service.preprocessQuery(query));
    TextPreprocessingProcessor reference;
    EXPECT_EQ(prepared, reference.prepareQuery(query));
    EXPECT_TRUE(prepared.startsWith(TextPreprocessingProcessor::queryInstruction()));
}

namespace {
// GoogleTest wants one fixture class per suite, so the log test, which needs paths() from
// TempRootTest, gets its own suite name.
class TextPreprocessingServiceLogTest : public test::TempRootTest {};
} // namespace

TEST_F(TextPreprocessingServiceLogTest, QueryLogCarriesLengthsOnly) {
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("info"), {}, {}});
    FakeCaches caches;
    TextPreprocessingService service(caches.dependencies());
    const QString query = QStringLiteral("receipt from the café");
    const QString prepared = blockingWait(service.preprocessQuery(query));
    const QString expected = QStringLiteral("Preprocessed search query: inputLength=%1 -> outputLength=%2")
                                 .arg(TextPreprocessingProcessor::characterCount(query))
                                 .arg(TextPreprocessingProcessor::characterCount(prepared));
    EXPECT_TRUE(logs.messages().contains(expected)) << logs.messages().join('\n').toStdString();
    // The word occurs in the query but not in the expected line, so finding it means query text
    // reached the log.
    for (const QString& message : logs.messages()) EXPECT_FALSE(message.contains(QStringLiteral("receipt")));
}
