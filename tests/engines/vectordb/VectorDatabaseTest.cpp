/*
 * Tests the vector store at two levels: VectorDatabase through its public calls on a temporary
 * folder, and HnswIndex, the graph index, on its own. Many tests write, let the database go out of
 * scope or end a child process abruptly, sometimes damage or delete files, and then open the same
 * folder again to see what is left. Vectors come from generators with fixed seeds, so the order of
 * the draws decides which vectors a test uses. Several tests repeat their queries with different
 * exactSearchLimit values, because graph search and exact search have to agree on the nearest
 * record.
 */
#include "engines/vectordb/HnswIndex.h"
#include "engines/vectordb/VectorDatabase.h"
#include "support/FileDamage.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace glimmerdeck;

namespace {

const QString kCollection = QStringLiteral("screenshot_text_embeddings_test");

// Advances the caller's generator, so an extra draw anywhere in a test changes every vector drawn
// after it. The distribution is new on each call and carries nothing over.
std::vector<float> randomVector(std::mt19937& rng, std::size_t dimension) {
    std::normal_distribution<float> normal;
    std::vector<float> v(dimension);
    for (float& x : v) x = normal(rng);
    return v;
}

std::vector<float> constantVector(std::size_t dimension, float value) { return std::vector<float>(dimension, value); }

// No square root is taken, which matches the distances the database reports and keeps the same
// order of neighbours. The loop runs over the length of a, so b must be at least as long.
float squaredDistance(const std::vector<float>& a, const std::vector<float>& b) {
    float sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

// Runs `body` in a child process that ends without closing anything, as a crash would.
void runAndVanish(const std::function<void()>& body) {
    // The child works on a copy of the parent's memory: generator draws, variables and test
    // failures recorded there do not come back. Only the files it wrote and its exit code do.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 0;
        try {
            // If body simply returned, its local objects would be destroyed first and a database
            // in it would get the chance to save. Bodies that must skip this end the process
            // themselves with std::_Exit(0).
            body();
        } catch (...) {
            // An exception must not leave this block, or the child would go on running the rest of
            // the test program as a second copy. Code 3 makes the parent's last check fail
            // instead.
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // False when a signal ended the child, so a real crash in body is not mistaken for the planned
    // exit. A fatal assertion here leaves only this helper; the calling test continues.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
}

class VectorDatabaseTest : public test::TempRootTest {
protected:
    QString folder() const { return path(QStringLiteral("data/chroma_data")); }

    void openWith(VectorDatabase& db) {
        db.open(folder());
        db.getOrCreateCollection(kCollection);
    }

    // Finds the folder of the one collection by listing the subfolders. With none or more than one
    // it returns an empty string, so a test with two collections has to look the name up in the
    // catalogue.
    QString collectionFolder() const {
        const QStringList entries = QDir(folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return entries.size() == 1 ? QDir(folder()).filePath(entries.front()) : QString();
    }
};

} // namespace

TEST_F(VectorDatabaseTest, EveryCallFailsUntilOpenAndAfterClose) {
    VectorDatabase db;
    // The lambdas hold db by reference, so one list serves both states: before the first open and
    // after close. Even hasCollection has to throw here, since answering false would look like a
    // missing collection.
    const std::vector<std::function<void()>> calls = {
        [&] { db.createCollection(kCollection); },
        [&] { db.getOrCreateCollection(kCollection); },
        [&] { db.hasCollection(kCollection); },
        [&] { db.add(kCollection, {QStringLiteral("a")}, {{1.f}}, {QString()}); },
        [&] { db.upsert(kCollection, {QStringLiteral("a")}, {{1.f}}, {QString()}); },
        [&] { db.query(kCollection, {{1.f}}, 1); },
        [&] { db.get(kCollection, std::nullopt); },
        [&] { db.remove(kCollection, {QStringLiteral("a")}); },
        [&] { db.count(kCollection); },
        [&] { db.flush(); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_THROW(calls[i](), VectorDatabaseError) << "call " << i;
    EXPECT_FALSE(db.isOpen());

    openWith(db);
    EXPECT_TRUE(db.isOpen());
    db.close();
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_THROW(calls[i](), VectorDatabaseError) << "after close, call " << i;
}

TEST_F(VectorDatabaseTest, CollectionsAreCreatedOnceByName) {
    VectorDatabase db;
    db.open(folder());
    EXPECT_FALSE(db.hasCollection(kCollection));
    db.createCollection(kCollection);
    EXPECT_THROW(db.createCollection(kCollection), VectorDatabaseError);
    EXPECT_NO_THROW(db.getOrCreateCollection(kCollection));
    EXPECT_TRUE(db.hasCollection(kCollection));
    EXPECT_THROW(db.count(QStringLiteral("missing")), VectorDatabaseError);
    // A null name is refused, just like a second creation under a name already taken.
    EXPECT_THROW(db.createCollection(QString()), VectorDatabaseError);
    EXPECT_EQ(db.count(kCollection), 0u);
    // A collection without records answers with empty rows.
    const auto result = db.query(kCollection, {{1.f, 2.f}, {3.f, 4.f}}, 5);
    // There is one row per query vector even when nothing can be found, so callers may index the
    // rows by query. No vector has fixed a dimension yet, so any query length is accepted here.
    ASSERT_EQ(result.ids.size(), 2u);
    EXPECT_TRUE(result.ids[0].empty() && result.ids[1].empty());
}

TEST_F(VectorDatabaseTest, AddGetAndQueryWithIncludeLists) {
    VectorDatabase db;
    openWith(db);
    // Inserted as b, a, c, to show below that reading everything returns ids in sorted order. The
    // three documents are a text, a null string and an empty string, and the last two must stay
    // distinct.
    db.add(kCollection, {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")},
           {{0.f, 0.f}, {1.f, 0.f}, {5.f, 5.f}}, {QStringLiteral("doc b"), QString(), QStringLiteral("")});
    EXPECT_EQ(db.count(kCollection), 3u);

    const auto all = db.get(kCollection, std::nullopt); // default: documents
    EXPECT_EQ(all.ids, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    ASSERT_TRUE(all.documents.has_value());
    EXPECT_FALSE(all.embeddings.has_value());
    EXPECT_EQ((*all.documents)[0], std::nullopt) << "no document stays missing";
    EXPECT_EQ((*all.documents)[1], QStringLiteral("doc b"));
    EXPECT_EQ((*all.documents)[2], QStringLiteral("")) << "an empty document is not a missing one";

    // With an id list the result follows the request: c, zz, c, b gives c, b. Unknown ids are
    // skipped and a repeated id is returned once, so rows must be matched by the returned ids and
    // not by position in the request.
    const auto some = db.get(kCollection, std::vector<QString>{QStringLiteral("c"), QStringLiteral("zz"), QStringLiteral("c"),
                                                                QStringLiteral("b")},
                             VectorInclude{true, true, false});
    EXPECT_EQ(some.ids, (std::vector<QString>{QStringLiteral("c"), QStringLiteral("b")}));
    ASSERT_TRUE(some.embeddings && some.documents);
    EXPECT_EQ((*some.embeddings)[0], (std::vector<float>{5.f, 5.f}));
    EXPECT_EQ((*some.embeddings)[1], (std::vector<float>{0.f, 0.f}));
    EXPECT_EQ((*some.documents)[1], QStringLiteral("doc b"));

    // An empty VectorInclude switches everything off, while leaving the argument out asks for
    // documents.
    const auto idsOnly = db.get(kCollection, std::vector<QString>{QStringLiteral("a")}, VectorInclude{});
    EXPECT_EQ(idsOnly.ids, std::vector<QString>{QStringLiteral("a")});
    EXPECT_FALSE(idsOnly.documents || idsOnly.embeddings);

    // The flags stand for embeddings, documents and distances, in that order. For the first query
    // a is 0.1² = 0.01 away and b 0.9² = 0.81. For the second, c is 1 away, a is 16 + 16 = 32 and
    // b is 25 + 16 = 41, so a takes second place.
    const auto near = db.query(kCollection, {{0.9f, 0.f}, {5.f, 4.f}}, 2, VectorInclude{false, false, true});
    ASSERT_EQ(near.ids.size(), 2u);
    EXPECT_EQ(near.ids[0], (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(near.ids[1], (std::vector<QString>{QStringLiteral("c"), QStringLiteral("a")}));
    ASSERT_TRUE(near.distances.has_value());
    EXPECT_FALSE(near.documents.has_value());
    EXPECT_NEAR((*near.distances)[0][0], 0.01f, 1e-5) << "squared Euclidean distance";
    EXPECT_NEAR((*near.distances)[0][1], 0.81f, 1e-5);
    EXPECT_NEAR((*near.distances)[1][0], 1.f, 1e-5);

    const auto withDefaults = db.query(kCollection, {{0.f, 0.f}}, 1);
    ASSERT_TRUE(withDefaults.distances && withDefaults.documents);
    EXPECT_EQ((*withDefaults.documents)[0][0], QStringLiteral("doc b"));
}

TEST_F(VectorDatabaseTest, InvalidWritesChangeNothing) {
    VectorDatabase db;
    openWith(db);
    // This first record fixes the collection's dimension at 3, which the cases below run into.
    db.add(kCollection, {QStringLiteral("a")}, {{1.f, 2.f, 3.f}}, {QString()});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // Several cases put a valid new record n in the same batch as the faulty part. The batch has
    // to be refused as a whole: if records were written one by one, n would show up in the id list
    // checked after each call.
    const std::vector<Case> cases = {
        {"existing id in add", [&] { db.add(kCollection, {QStringLiteral("n"), QStringLiteral("a")}, {{1, 1, 1}, {2, 2, 2}}, {QString(), QString()}); }},
        {"id twice", [&] { db.upsert(kCollection, {QStringLiteral("n"), QStringLiteral("n")}, {{1, 1, 1}, {2, 2, 2}}, {QString(), QString()}); }},
        {"lengths differ", [&] { db.upsert(kCollection, {QStringLiteral("n")}, {{1, 1, 1}, {2, 2, 2}}, {QString()}); }},
        {"dimension differs", [&] { db.upsert(kCollection, {QStringLiteral("n"), QStringLiteral("m")}, {{1, 1, 1}, {2, 2}}, {QString(), QString()}); }},
        {"collection dimension", [&] { db.upsert(kCollection, {QStringLiteral("n")}, {{1, 1}}, {QString()}); }},
        {"not finite", [&] { db.upsert(kCollection, {QStringLiteral("n")}, {{1, nan, 1}}, {QString()}); }},
        {"unknown collection", [&] { db.upsert(QStringLiteral("other"), {QStringLiteral("n")}, {{1, 1, 1}}, {QString()}); }},
        {"query dimension", [&] { db.query(kCollection, {{1, 1}}, 3); }},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(c.call(), VectorDatabaseError) << c.name;
        EXPECT_EQ(db.get(kCollection, std::nullopt).ids, std::vector<QString>{QStringLiteral("a")}) << c.name;
    }
    // The failed calls must not have touched the stored vector either, which the id list alone
    // would not show.
    const auto a = db.get(kCollection, std::vector<QString>{QStringLiteral("a")}, VectorInclude{true, false, false});
    EXPECT_EQ((*a.embeddings)[0], (std::vector<float>{1.f, 2.f, 3.f}));
}

TEST_F(VectorDatabaseTest, UpsertReplacesVectorAndDocument) {
    VectorDatabase db;
    openWith(db);
    db.upsert(kCollection, {QStringLiteral("a"), QStringLiteral("b")}, {constantVector(8, 0.f), constantVector(8, 10.f)},
              {QStringLiteral("old"), QStringLiteral("b")});
    db.upsert(kCollection, {QStringLiteral("a")}, {constantVector(8, 9.f)}, {QStringLiteral("new")});
    EXPECT_EQ(db.count(kCollection), 2u);
    // Against 9.5, a at 9 and b at 10 are equally far, 8 × 0.25 = 2 each, so a comes first only by
    // the order of ties. With its old vector a would be 8 × 90.25 = 722 away and come second.
    const auto result = db.query(kCollection, {constantVector(8, 9.5f)}, 10);
    ASSERT_EQ(result.ids[0].size(), 2u);
    EXPECT_EQ(result.ids[0][0], QStringLiteral("a")) << "the replaced vector is the one searched";
    EXPECT_NEAR((*result.distances)[0][0], 8 * 0.25f, 1e-4);
    EXPECT_EQ((*result.documents)[0][0], QStringLiteral("new"));
    // The old vector is gone from the index too.
    const auto nearOld = db.query(kCollection, {constantVector(8, 0.f)}, 1);
    // The nearest record to the old position is now a at 9, so 8 × 81 = 648; b would be 800. A
    // leftover entry for the old vector would give a distance of 0.
    EXPECT_NEAR((*nearOld.distances)[0][0], 8 * 81.f, 1e-2);
}

TEST_F(VectorDatabaseTest, DeleteIgnoresMissingIdsAndRecordsCanBeAddedAgain) {
    VectorDatabase::Options options;
    options.exactSearchLimit = 0; // through the graph, where deletes are marks
    VectorDatabase db(options);
    openWith(db);
    std::mt19937 rng(1);
    std::vector<QString> ids;
    std::vector<std::vector<float>> vectors;
    for (int i = 0; i < 50; ++i) {
        ids.push_back(QStringLiteral("id%1").arg(i));
        vectors.push_back(randomVector(rng, 16));
    }
    db.add(kCollection, ids, vectors, std::vector<QString>(ids.size()));
    // A repeated id and an unknown one in the same call must neither throw nor be counted twice:
    // 50 records become 49.
    EXPECT_NO_THROW(db.remove(kCollection, {QStringLiteral("id3"), QStringLiteral("missing"), QStringLiteral("id3")}));
    EXPECT_NO_THROW(db.remove(kCollection, {}));
    EXPECT_EQ(db.count(kCollection), 49u);
    EXPECT_TRUE(db.get(kCollection, std::vector<QString>{QStringLiteral("id3")}).ids.empty());
    // Searches with the removed record's own vector, which would rank first if its mark were
    // ignored. Asking for 50 also shows that the missing place is not filled with anything else.
    const auto without = db.query(kCollection, {vectors[3]}, 50);
    EXPECT_EQ(without.ids[0].size(), 49u);
    EXPECT_EQ(std::count(without.ids[0].begin(), without.ids[0].end(), QStringLiteral("id3")), 0);

    // Added again with another vector (the freed slot is reused).
    const auto replacement = randomVector(rng, 16);
    // Uses add and not upsert on purpose of the check: add refuses an existing id, so success
    // means the id was really released.
    db.add(kCollection, {QStringLiteral("id3")}, {replacement}, {QStringLiteral("again")});
    const auto back = db.query(kCollection, {replacement}, 1);
    EXPECT_EQ(back.ids[0], std::vector<QString>{QStringLiteral("id3")});
    EXPECT_FLOAT_EQ((*back.distances)[0][0], 0.f);
    EXPECT_EQ(db.count(kCollection), 50u);

    // With most of the graph deleted, every live record is still found.
    db.remove(kCollection, {ids.begin() + 5, ids.end()});
    const auto rest = db.query(kCollection, {vectors[49]}, 10);
    auto restIds = rest.ids[0];
    // The hits come by distance, so they are sorted by id before comparing; id0 to id4 are in the
    // same order as text and as numbers.
    std::sort(restIds.begin(), restIds.end());
    EXPECT_EQ(restIds, (std::vector<QString>{ids.begin(), ids.begin() + 5}));
}

TEST_F(VectorDatabaseTest, ResultCountsAreClampedToTheCollection) {
    VectorDatabase db;
    openWith(db);
    db.add(kCollection, {QStringLiteral("a"), QStringLiteral("b")}, {{0.f}, {1.f}}, {QString(), QString()});
    // Counts that break careless arithmetic: 2^32 becomes 0 when cut to 32 bits, and the largest
    // 64-bit value wraps to 0 when one is added. All must come down to the two records there are.
    for (std::uint64_t count : {std::uint64_t(2), std::uint64_t(1) << 32, std::uint64_t(4294967295u) * 24,
                                std::numeric_limits<std::uint64_t>::max()}) {
        EXPECT_EQ(db.query(kCollection, {{0.f}}, count).ids[0].size(), 2u) << count;
    }
    EXPECT_TRUE(db.query(kCollection, {{0.f}}, 0).ids[0].empty());
}

TEST_F(VectorDatabaseTest, PersistsAcrossReopenInFourIndexFilesAndTheirChecksums) {
    std::mt19937 rng(2);
    std::vector<std::vector<float>> vectors;
    std::vector<QString> ids;
    for (int i = 0; i < 300; ++i) {
        // Twelve ids share each asset number, joined by the control character U+001F: i = 200
        // gives asset-16, the separator and t8. The ids must come back from disk with that
        // character intact.
        ids.push_back(QStringLiteral("asset-%1\u001ft%2").arg(i / 12).arg(i % 12));
        vectors.push_back(randomVector(rng, 32));
    }
    {
        // There is no flush or close in this block; leaving it destroys db, and that alone has to
        // write the index files listed below.
        VectorDatabase db;
        openWith(db);
        db.add(kCollection, ids, vectors, ids);
        db.remove(kCollection, {ids[7]});
    }
    const QString indexFolder = collectionFolder();
    ASSERT_FALSE(indexFolder.isEmpty());
    QStringList files = QDir(indexFolder).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("checksums.bin"), QStringLiteral("data_level0.bin"), QStringLiteral("header.bin"),
                                  QStringLiteral("length.bin"), QStringLiteral("link_lists.bin")}));
    // No folder with the .saving suffix may be left behind once a save has finished.
    EXPECT_TRUE(QDir(folder()).entryList({QStringLiteral("*.saving")}, QDir::Dirs).isEmpty());

    // A limit of 0 sends queries through the graph, while 100000 is far above the 299 records and
    // selects the exact comparison. The folder is opened afresh for each, so both work on loaded
    // data.
    for (std::size_t exactLimit : {std::size_t(0), std::size_t(100000)}) {
        VectorDatabase::Options options;
        options.exactSearchLimit = exactLimit;
        VectorDatabase db(options);
        db.open(folder());
        EXPECT_THROW(db.createCollection(kCollection), VectorDatabaseError);
        EXPECT_EQ(db.count(kCollection), 299u);
        const auto got = db.get(kCollection, std::vector<QString>{ids[5], ids[7]}, VectorInclude{true, true, false});
        // The removed ids[7] is left out without an error. This check is fatal because the lines
        // after it read row 0.
        ASSERT_EQ(got.ids, std::vector<QString>{ids[5]});
        EXPECT_EQ((*got.embeddings)[0], vectors[5]);
        EXPECT_EQ((*got.documents)[0], ids[5]);
        const auto hit = db.query(kCollection, {vectors[200]}, 1);
        EXPECT_EQ(hit.ids[0], std::vector<QString>{ids[200]}) << exactLimit;
    }
}

TEST_F(VectorDatabaseTest, CommittedWritesSurviveAProcessThatNeverCloses) {
    VectorDatabase::Options options;
    options.saveThreshold = 50;
    std::mt19937 rng(3);
    std::vector<std::vector<float>> vectors;
    // Drawn before the fork, so parent and child hold the same 80 vectors and the parent can tell
    // what the child wrote. Numbers 70 and 71 are kept for the two replacements.
    for (int i = 0; i < 80; ++i) vectors.push_back(randomVector(rng, 24));
    auto idOf = [](int i) { return QStringLiteral("r%1").arg(i); };

    runAndVanish([&] {
        VectorDatabase db(options);
        db.open(folder());
        db.getOrCreateCollection(kCollection);
        std::vector<QString> ids;
        for (int i = 0; i < 60; ++i) ids.push_back(idOf(i));
        db.add(kCollection, ids, {vectors.begin(), vectors.begin() + 60}, std::vector<QString>(60)); // saves the index
        // From here to the end of the child, fewer than 50 records change, so no further save is
        // due and these writes must be recovered from what was committed outside the index files.
        db.add(kCollection, {idOf(60), idOf(61)}, {vectors[60], vectors[61]}, {QString(), QString()});
        db.remove(kCollection, {idOf(0), idOf(1)});
        db.upsert(kCollection, {idOf(2)}, {vectors[70]}, {QStringLiteral("replaced")});
        db.add(kCollection, {idOf(0)}, {vectors[71]}, {QString()}); // takes a freed slot
        std::_Exit(0); // no destructor, no close, no save of the index
    });

    VectorDatabase db(options);
    db.open(folder());
    // 60 added, 2 more, 2 removed and r0 added again: 60 + 2 - 2 + 1 = 61. The upsert of r2
    // changes no count.
    EXPECT_EQ(db.count(kCollection), 61u);
    const auto all = db.get(kCollection, std::nullopt, VectorInclude{true, true, false});
    for (std::size_t i = 0; i < all.ids.size(); ++i) {
        // Turns an id back into its number, r12 into 12. Record 2 must carry its upserted vector
        // and record 0 the one it was added with again, not the ones from the saved index.
        const int n = all.ids[i].mid(1).toInt();
        const auto& expected = n == 2 ? vectors[70] : n == 0 ? vectors[71] : vectors[static_cast<std::size_t>(n)];
        EXPECT_EQ((*all.embeddings)[i], expected) << n;
    }
    EXPECT_TRUE(db.get(kCollection, std::vector<QString>{idOf(1)}).ids.empty());
    EXPECT_EQ((*db.get(kCollection, std::vector<QString>{idOf(2)}).documents)[0], QStringLiteral("replaced"));
    for (std::size_t exactLimit : {std::size_t(0), std::size_t(1000)}) {
        VectorDatabase::Options searchOptions = options;
        searchOptions.exactSearchLimit = exactLimit;
        // The folder is released before another object opens it. On the second pass db is already
        // closed, so closing twice must be accepted.
        db.close();
        VectorDatabase again(searchOptions);
        again.open(folder());
        EXPECT_EQ(again.query(kCollection, {vectors[71]}, 1).ids[0], std::vector<QString>{idOf(0)}) << exactLimit;
        EXPECT_EQ(again.query(kCollection, {vectors[61]}, 1).ids[0], std::vector<QString>{idOf(61)}) << exactLimit;
    }
}

TEST_F(VectorDatabaseTest, DamagedIndexKeepsWhatTheCatalogueStillHolds) {
    VectorDatabase::Options options;
    options.saveThreshold = 10;
    std::mt19937 rng(4);
    {
        VectorDatabase db(options);
        openWith(db);
        std::vector<QString> ids;
        std::vector<std::vector<float>> vectors;
        for (int i = 0; i < 20; ++i) {
            ids.push_back(QStringLiteral("saved%1").arg(i));
            vectors.push_back(randomVector(rng, 8));
        }
        db.add(kCollection, ids, vectors, std::vector<QString>(20)); // saved: from now on in the index only
    }
    runAndVanish([&] {
        VectorDatabase db(options);
        db.open(folder());
        // One write stays below the threshold of 10, so this record is not in the saved index when
        // the child ends. That is why it can outlive the damage.
        db.add(kCollection, {QStringLiteral("pending")}, {randomVector(rng, 8)}, {QString()});
        std::_Exit(0);
    });
    // Damage the saved index and reopen.
    QFile data(QDir(collectionFolder()).filePath(QStringLiteral("data_level0.bin")));
    ASSERT_TRUE(data.open(QIODevice::ReadWrite));
    // Cuts seven bytes off the end, so the file still exists and opens but is no longer complete.
    ASSERT_TRUE(data.resize(data.size() - 7));
    data.close();

    VectorDatabase db(options);
    db.open(folder());
    EXPECT_EQ(db.count(kCollection), 1u) << "records whose vector is gone are dropped, the pending one stays";
    EXPECT_EQ(db.get(kCollection, std::nullopt).ids, std::vector<QString>{QStringLiteral("pending")});
    // add succeeds only because saved0 was fully dropped. The child drew from its own copy of rng,
    // so this draw repeats the vector of the pending record; the query must still return both ids.
    db.add(kCollection, {QStringLiteral("saved0")}, {randomVector(rng, 8)}, {QString()});
    EXPECT_EQ(db.query(kCollection, {randomVector(rng, 8)}, 5).ids[0].size(), 2u);
}

// Each damage of the catalogue or of one collection's vectors file, found at open. A damaged
// catalogue moves the whole folder aside unchanged (one copy) and the database begins empty; a damaged
// index drops that collection's records, which the caller makes again, and leaves the other whole.
// An emptied or deleted catalogue is an empty database, as a first launch has it, and no repair.
TEST_F(VectorDatabaseTest, OpeningFindsEachDamageAndRepairsIt) {
    const QString visual = QStringLiteral("screenshot_siglip2_embeddings");
    std::mt19937 rng(9);
    enum class Target { catalogue, textIndex };
    for (const Target target : {Target::catalogue, Target::textIndex}) {
        for (const test::FileDamage damage : test::allFileDamages) {
            const std::string what = std::string(target == Target::catalogue ? "catalogue " : "text index ") + test::nameOf(damage);
            SCOPED_TRACE(what);
            // The copy set aside lives under a path of its own, so it is removed separately.
            // Otherwise a copy from an earlier round could be compared with this round's damage.
            QDir(folder()).removeRecursively();
            QDir(VectorDatabase::damagedCopyPath(folder())).removeRecursively();
            std::vector<QString> ids;
            std::vector<std::vector<float>> vectors;
            for (int i = 0; i < 200; ++i) {
                ids.push_back(QStringLiteral("shot%1").arg(i));
                vectors.push_back(randomVector(rng, 16));
            }
            {
                VectorDatabase db;
                db.open(folder());
                db.createCollection(kCollection);
                db.createCollection(visual);
                db.add(kCollection, ids, vectors, std::vector<QString>(ids.size()));
                db.add(visual, ids, vectors, std::vector<QString>(ids.size()));
                // A fresh, healthy database reports no repair, so the report checked after the
                // damage belongs to that open.
                EXPECT_TRUE(db.takeRepairs().empty());
            } // saved and closed
            QString damagedFile = QDir(folder()).filePath(QStringLiteral("catalogue.sqlite3"));
            if (target == Target::textIndex) {
                // With two collections collectionFolder() would return an empty string, so the
                // folder name is read straight from the catalogue. The database above is closed by
                // now, and this connection only reads.
                sqlite3* catalogue = nullptr;
                sqlite3_open_v2(QFile::encodeName(damagedFile).constData(), &catalogue, SQLITE_OPEN_READONLY, nullptr);
                sqlite3_stmt* select = nullptr;
                sqlite3_prepare_v2(catalogue, "SELECT folder FROM collections WHERE name = ?1", -1, &select, nullptr);
                const QByteArray name = kCollection.toUtf8();
                sqlite3_bind_text(select, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
                ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
                // The text belongs to the statement and is gone after sqlite3_finalize, so it is
                // copied into a QString first.
                damagedFile = QDir(folder()).filePath(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 0))) +
                                                      QStringLiteral("/data_level0.bin"));
                sqlite3_finalize(select);
                sqlite3_close_v2(catalogue);
            }
            test::damageFile(damagedFile, damage);
            QFile damagedCopy(damagedFile);
            // Read after the damage and before the open, which may move the file. For a deleted
            // file the open fails and the array stays empty.
            const QByteArray damagedBytes = damagedCopy.open(QIODevice::ReadOnly) ? damagedCopy.readAll() : QByteArray();
            damagedCopy.close();

            VectorDatabase db;
            ASSERT_NO_THROW(db.open(folder()));
            const std::vector<QString> repairs = db.takeRepairs();
            // The damages that leave no catalogue content at all count as a first launch, so they
            // are expected to give no repair message and no copy aside.
            const bool emptyCatalogue =
                target == Target::catalogue && (damage == test::FileDamage::zeroLength || damage == test::FileDamage::deleted);
            EXPECT_EQ(repairs.size(), emptyCatalogue ? 0u : 1u);
            EXPECT_TRUE(db.takeRepairs().empty()) << "told once";
            if (target == Target::catalogue) {
                EXPECT_FALSE(db.hasCollection(kCollection));
                EXPECT_FALSE(db.hasCollection(visual));
                if (!emptyCatalogue) {
                    QFile aside(QDir(VectorDatabase::damagedCopyPath(folder())).filePath(QStringLiteral("catalogue.sqlite3")));
                    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
                    EXPECT_EQ(aside.readAll(), damagedBytes) << "the copy aside is not the damaged catalogue";
                }
            } else {
                EXPECT_EQ(db.count(kCollection), 0u) << "the damaged collection's records are dropped";
                EXPECT_EQ(db.count(visual), ids.size()) << "the other collection is kept";
                EXPECT_EQ(db.query(visual, {vectors[7]}, 1).ids[0], std::vector<QString>{ids[7]});
            }
            // The repaired database takes the vectors again and finds them.
            db.getOrCreateCollection(kCollection);
            db.upsert(kCollection, ids, vectors, std::vector<QString>(ids.size()));
            EXPECT_EQ(db.query(kCollection, {vectors[42]}, 1).ids[0], std::vector<QString>{ids[42]});
        }
    }
}

TEST_F(VectorDatabaseTest, OpensEmptyAfterItsFolderWasDeleted) {
    VectorDatabase db;
    openWith(db);
    db.add(kCollection, {QStringLiteral("a")}, {{1.f, 2.f}}, {QString()});
    db.flush();
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    // The database still believes it is open, and this write need not fail. Its record is lost
    // with the folder, as the empty collection after the reopen shows.
    db.add(kCollection, {QStringLiteral("b")}, {{3.f, 4.f}}, {QString()}); // written into the removed folder
    db.close();
    EXPECT_FALSE(QFileInfo::exists(folder())) << "closing must not bring the removed folder back";

    db.open(folder());
    EXPECT_FALSE(db.hasCollection(kCollection));
    db.createCollection(kCollection);
    EXPECT_EQ(db.count(kCollection), 0u);
    db.add(kCollection, {QStringLiteral("a")}, {{5.f, 6.f, 7.f}}, {QString()}); // a new dimension is fine
    EXPECT_EQ(db.query(kCollection, {{5.f, 6.f, 7.f}}, 3).ids[0], std::vector<QString>{QStringLiteral("a")});

    // Reopening while open (no close in between) after the folder vanished works the same way.
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    db.open(folder());
    EXPECT_FALSE(db.hasCollection(kCollection));
}

TEST(HnswIndex, SaveAndLoadKeepGraphMarksAndVectors) {
    QTemporaryDir dir;
    std::mt19937 rng(5);
    // Dimension 12 and room for only 4 elements, so the 300 inserts below have to enlarge the
    // index.
    HnswIndex index(12, 4, {});
    std::vector<std::vector<float>> vectors;
    for (std::uint64_t label = 0; label < 300; ++label) {
        vectors.push_back(randomVector(rng, 12));
        index.upsert(label, vectors.back().data());
    }
    EXPECT_GE(index.capacity(), 300u) << "grown on demand";
    EXPECT_TRUE(index.remove(17));
    // remove reports whether a live element was marked: true the first time, false for one already
    // marked and for the unknown label 999.
    EXPECT_FALSE(index.remove(17));
    EXPECT_FALSE(index.remove(999));
    index.save(dir.path());

    auto loaded = HnswIndex::load(dir.path(), 12);
    EXPECT_EQ(loaded->liveCount(), 299u);
    EXPECT_EQ(loaded->markedLabels(), std::vector<std::uint64_t>{17});
    EXPECT_EQ(loaded->vector(42), vectors[42]);
    // A marked label keeps its slot but gives no vector, so callers see an empty one instead of
    // the old values.
    EXPECT_TRUE(loaded->vector(17).empty());
    for (std::uint64_t label : {0u, 150u, 299u}) {
        EXPECT_EQ(loaded->search(vectors[label].data(), 1, 50)[0].second, label);
        // Compares pairs of distance and label for equality, without a tolerance, so the vectors
        // must be loaded bit for bit.
        EXPECT_EQ(loaded->searchExact(vectors[label].data(), 3), index.searchExact(vectors[label].data(), 3));
    }
    loaded->upsert(17, vectors[3].data()); // revives the marked slot
    EXPECT_EQ(loaded->liveCount(), 300u);
    // Still 300 elements: label 17 took back its own slot. A count of 301 would mean that a second
    // element had been added.
    EXPECT_EQ(loaded->elementCount(), 300u);

    EXPECT_THROW(HnswIndex::load(dir.path(), 13), VectorDatabaseError) << "another dimension";
    QFile::remove(QDir(dir.path()).filePath(QStringLiteral("link_lists.bin")));
    EXPECT_THROW(HnswIndex::load(dir.path(), 12), VectorDatabaseError);
}

// A screenshot indexed again (edited in place, or back after its folder returned) replaces its vector
// under the same label, also in a graph so small that some of its neighbour lists are empty.
TEST(HnswIndex, UpsertingAnIndexedLabelAgainReplacesItsVectorInASmallGraph) {
    std::mt19937 rng(7);
    HnswIndex index(8, 2, {});
    for (std::uint64_t round = 0; round < 20; ++round) {
        // Each round writes all earlier labels again and adds two: 1 label in round 0, 3 in round
        // 1, 39 in round 19. In round 0 the only element has no neighbours, and in round 1 it is
        // replaced in that state.
        for (std::uint64_t label = 1; label <= 1 + round * 2; ++label) {
            const std::vector<float> vector = randomVector(rng, 8);
            index.upsert(label, vector.data());
            EXPECT_EQ(index.vector(label), vector) << "round " << round << ", label " << label;
        }
    }
    EXPECT_EQ(index.liveCount(), 39u);
    EXPECT_TRUE(index.remove(1));
    const std::vector<float> back = randomVector(rng, 8);
    index.upsert(1, back.data());
    EXPECT_EQ(index.vector(1), back);
    EXPECT_EQ(index.elementCount(), 39u);
}

TEST(HnswIndex, CorruptLinksAreRefusedOnLoad) {
    QTemporaryDir dir;
    std::mt19937 rng(6);
    HnswIndex index(4, 64, {});
    for (std::uint64_t label = 0; label < 64; ++label) index.upsert(label, randomVector(rng, 4).data());
    index.save(dir.path());
    // Point the first base-layer link of element 0 far outside the graph.
    QFile data(QDir(dir.path()).filePath(QStringLiteral("data_level0.bin")));
    ASSERT_TRUE(data.open(QIODevice::ReadWrite));
    ASSERT_TRUE(data.seek(4));
    // The graph has 64 elements, so 1,000,000 names none of them. The file keeps its length, so a
    // check of sizes alone would not notice the change; load has to refuse it before a search
    // follows the link.
    const quint32 outside = 1'000'000;
    data.write(reinterpret_cast<const char*>(&outside), sizeof outside);
    data.close();
    EXPECT_THROW(HnswIndex::load(dir.path(), 4), VectorDatabaseError);
}

// Clustered data like real embeddings: unit vectors around a few hundred random centres. With the
// database's own parameters the graph search must find at least 95 % of the true 10 nearest
// neighbours that a plain comparison against every vector finds.
TEST(HnswIndex, GraphSearchRecallOnClusteredEmbeddings) {
    constexpr std::size_t kDimension = 768;
    constexpr std::size_t kCount = 20000;
    constexpr std::size_t kCentres = 300;
    constexpr std::size_t kQueries = 100;
    constexpr std::size_t kK = 10;
    std::mt19937 rng(7);
    std::normal_distribution<float> normal;
    // Scales v to length 1 in place. It divides by the length, so v must not be all zeros.
    auto normalise = [](std::vector<float>& v) {
        float norm = 0;
        for (float x : v) norm += x * x;
        norm = std::sqrt(norm);
        for (float& x : v) x /= norm;
    };
    std::vector<std::vector<float>> centres(kCentres);
    for (auto& c : centres) {
        c = randomVector(rng, kDimension);
        normalise(c);
    }
    // With 768 components, each with variance 1/768, the expected squared length of the added
    // noise is 1.
    const float noise = 1.0f / std::sqrt(float(kDimension)); // as long as a centre, before normalising
    auto sample = [&] {
        std::vector<float> v = centres[rng() % kCentres];
        for (float& x : v) x += noise * normal(rng);
        normalise(v);
        return v;
    };

    // Takes the defaults of VectorDatabase::Options, so a change to them is measured here as well.
    const VectorDatabase::Options production;
    HnswIndex index(kDimension, kCount, {production.m, production.efConstruction});
    std::vector<std::vector<float>> vectors;
    for (std::uint64_t i = 0; i < kCount; ++i) {
        // The label equals the position in vectors, which lets hits and exact results be compared
        // by number alone.
        vectors.push_back(sample());
        index.upsert(i, vectors.back().data());
    }

    std::size_t found = 0;
    for (std::size_t q = 0; q < kQueries; ++q) {
        const auto query = sample();
        std::vector<std::pair<float, std::uint64_t>> exact(kCount);
        for (std::size_t i = 0; i < kCount; ++i) exact[i] = {squaredDistance(query, vectors[i]), i};
        // Pairs sort by distance, then by label. Only the first ten are put in order, as nothing
        // after them is read.
        std::partial_sort(exact.begin(), exact.begin() + kK, exact.end());
        const auto hits = index.search(query.data(), kK, production.efSearch);
        ASSERT_EQ(hits.size(), kK);
        EXPECT_TRUE(std::is_sorted(hits.begin(), hits.end())) << "nearest first";
        for (std::size_t j = 0; j < kK; ++j) {
            // Adds 1 for each true neighbour among the hits, in whatever place. 100 queries with
            // 10 neighbours give at most 1000, so 950 must be found for a recall of 0.95.
            found += std::count_if(hits.begin(), hits.end(), [&](const auto& hit) { return hit.second == exact[j].second; });
        }
    }
    const double recall = double(found) / double(kQueries * kK);
    RecordProperty("recall", std::to_string(recall));
    EXPECT_GE(recall, 0.95);
}
