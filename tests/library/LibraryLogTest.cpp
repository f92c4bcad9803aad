/*
 * Runs the SQLite store and the image hasher against a recording logger and compares what they log
 * with exact expected messages. The services are handed no logger: the shared scope installs the
 * rig's logger, and their messages are then read back from its system log. Calls run one at a time
 * through blockingWait, so the order of the entries follows the order of the calls. The rig has to
 * exist before the scope and stay until the scope is gone.
 */
#include "core/AsyncKit.h"
#include "library/PerceptualHashService.h"
#include "library/SQLiteCacheService.h"
#include "support/LoggerRig.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::library;
using glimmerdeck::test::TempRootTest;

namespace {

struct Count {
    int value = 0;
};
[[maybe_unused]] void to_json(nlohmann::ordered_json& j, const Count& c) { j["value"] = c.value; }
// at() throws if the JSON is not an object, which is how the stored "[1]" turns into a decoding
// failure.
void from_json(const nlohmann::ordered_json& j, Count& c) { j.at("value").get_to(c.value); }

class LibraryLogTest : public TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        const auto on = std::optional<QString>(QStringLiteral("1"));
        rig = std::make_unique<test::LoggerRig>(root(), LoggingConfig::Environment{on, QStringLiteral("debug"), {}, {}});
        scope = std::make_unique<test::SharedLoggerScope>(rig->logger);
    }
    void TearDown() override {
        // Released in reverse order of creation, so the scope never outlives the rig whose logger
        // it was given.
        scope.reset();
        rig.reset();
        TempRootTest::TearDown();
    }
    QStringList messages(const QString& category = QStringLiteral("appLifecycle")) const {
        QStringList list;
        for (const auto& e : rig->systemLog->entries()) {
            if (e.category == category) list << e.message;
        }
        return list;
    }
    std::unique_ptr<test::LoggerRig> rig;
    std::unique_ptr<test::SharedLoggerScope> scope;
};

} // namespace

TEST_F(LibraryLogTest, TheStoreNamesTablesLengthsAndTheFileNameOnly) {
    SQLiteCacheService store(path(QStringLiteral("private-folder/screenshot_cache.sqlite")));
    const QString table = QStringLiteral("visual_description_cache");
    // The one-character "{" is refused as empty or invalid data with SQLiteError, while "[1]" is
    // valid JSON of the wrong shape and fails in decoding with RecordDecodingError.
    blockingWait(store.setString(QStringLiteral("{"), QStringLiteral("short"), table));
    blockingWait(store.setString(QStringLiteral("[1]"), QStringLiteral("wrong"), table));
    blockingWait(store.getString(QStringLiteral("none"), table));
    blockingWait(store.getString(QStringLiteral("short"), table));
    EXPECT_THROW(blockingWait(store.getCodableValue<Count>(QStringLiteral("short"), table)), SQLiteError);
    EXPECT_THROW(blockingWait(store.getCodableValue<Count>(QStringLiteral("wrong"), table)), RecordDecodingError);
    // The batch read leaves out a row it cannot decode instead of throwing, but still logs it as
    // the sixth line.
    EXPECT_EQ(blockingWait(store.getCodableValues<Count>({QStringLiteral("wrong")}, table)).size(), 0);

    const QStringList lines = messages();
    // An assertion that stops the test, because the checks below index up to lines[5].
    ASSERT_EQ(lines.size(), 6) << lines.join(QLatin1Char('\n')).toStdString();
    // The redaction replaces even the bare file name.
    EXPECT_EQ(lines[0].toStdString(), "SQLite cache database initialized at [FILE_NAME]");
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("SQLite getString: no row found for key '"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("' in table 'visual_description_cache'")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("SQLite getString: retrieved value (length: 1) for key '")));
    // Both keys, "short" and "wrong", have five characters; the payload length of 3 in the next
    // message is that of "[1]".
    EXPECT_EQ(lines[3], QStringLiteral("Found empty or invalid JSON data in table visual_description_cache (keyLength=5)"));
    EXPECT_EQ(lines[4], QStringLiteral("JSON decode failed in table visual_description_cache (keyLength=5, payloadLength=3)"));
    EXPECT_TRUE(lines[5].startsWith(
        QStringLiteral("SQLite getValues: JSON decode failed in table visual_description_cache (keyLength=5): ")));
    for (const auto& line : lines) EXPECT_FALSE(line.contains(QLatin1String("private-folder")));
    // The two decode failures reach crash reporting; the warning does not.
    EXPECT_EQ(rig->reporter->captures.size(), 2u);
}

TEST_F(LibraryLogTest, AnImageThatCannotBeReducedIsLogged) {
    PerceptualHashService service;
    // A null image gives no hash, and the failure must leave exactly one message.
    EXPECT_FALSE(blockingWait(service.hash(QImage())));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("PerceptualHashService: Failed to resize image to grayscale")});
}
