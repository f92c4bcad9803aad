#include "core/AsyncKit.h"
#include "library/CacheIntegrityCheck.h"
#include "library/SQLiteCacheService.h"
#include "support/FileDamage.h"
#include "support/TempRoot.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <QDir>
#include <QThread>

#include <chrono>
#include <memory>
#include <mutex>

using namespace glimmerdeck;
using namespace glimmerdeck::library;
using glimmerdeck::test::FileDamage;

namespace {

using namespace std::chrono_literals;

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CacheDatabaseDamageTest : public glimmerdeck::test::TempRootTest {
protected:
    // A database of 300 recognised texts, several pages long, closed and checkpointed.
    QString makeDatabase(const QString& name) {
        const QString file = path(name + QStringLiteral("/screenshot_cache.sqlite"));
        SQLiteCacheService store(file, nullptr, SQLiteCacheService::IntegrityCheck::none);
        for (int i = 0; i < 300; ++i) {
            blockingWait(store.setString(QString(900, QLatin1Char('a' + i % 26)), QStringLiteral("/shots/%1.png").arg(i),
                                         QStringLiteral("ocr_cache")));
        }
        return file;
    }

    // Opens a store on `file` with its background check, waits for the damage report when one is due,
    // then writes and reads a row; the damage reasons reported, once the store is gone.
    std::vector<QString> openAndSettle(const QString& file) {
        struct Reports {
            std::mutex mutex;
            std::vector<QString> reasons;
        };
        auto reports = std::make_shared<Reports>();
        const auto count = [&] {
            std::lock_guard lock(reports->mutex);
            return reports->reasons.size();
        };
        {
            SQLiteCacheService store(file);
            store.setDamageObserver([reports](const QString& reason) {
                std::lock_guard lock(reports->mutex);
                reports->reasons.push_back(reason);
            });
            blockingWait(store.ensureInitialized());
            const auto end = std::chrono::steady_clock::now() + 20s;
            while (expectsDamage && count() == 0 && std::chrono::steady_clock::now() < end)
                QThread::msleep(10); // the check's own thread: nothing to wait on but time
            blockingWait(store.setString(QStringLiteral("new"), QStringLiteral("k"), QStringLiteral("ocr_cache")));
            EXPECT_EQ(blockingWait(store.getString(QStringLiteral("k"), QStringLiteral("ocr_cache"))), QStringLiteral("new"));
        }
        std::lock_guard lock(reports->mutex);
        return reports->reasons;
    }

    bool expectsDamage = false;
};

} // namespace

// The check itself, on each damage: whatever SQLite cannot read whole is a complaint; an emptied file
// is a valid empty database and a missing one is not there to check.
TEST_F(CacheDatabaseDamageTest, TheQuickCheckComplainsAboutEveryDamageButAnEmptyOrMissingFile) {
    for (const FileDamage damage : glimmerdeck::test::allFileDamages) {
        const QString file = makeDatabase(QString::fromLatin1(glimmerdeck::test::nameOf(damage)));
        EXPECT_EQ(CacheIntegrityCheck::check(file), std::nullopt) << "intact, before " << glimmerdeck::test::nameOf(damage);
        glimmerdeck::test::damageFile(file, damage);
        const bool damaged = damage != FileDamage::zeroLength && damage != FileDamage::deleted;
        EXPECT_EQ(CacheIntegrityCheck::check(file).has_value(), damaged) << glimmerdeck::test::nameOf(damage);
    }
}

// The store on each damaged file: the file is moved aside unchanged as the one copy, the observer is
// told once, and a new database answers at once. An emptied or deleted file is begun anew with no
// copy and no report (the library's own start sees the empty database beside its vectors).
TEST_F(CacheDatabaseDamageTest, OpeningMovesADamagedFileAsideAndBeginsANewDatabase) {
    for (const FileDamage damage : glimmerdeck::test::allFileDamages) {
        SCOPED_TRACE(glimmerdeck::test::nameOf(damage));
        const QString file = makeDatabase(QString::fromLatin1(glimmerdeck::test::nameOf(damage)));
        glimmerdeck::test::damageFile(file, damage);
        const QByteArray damagedBytes = contentsOf(file);
        expectsDamage = damage != FileDamage::zeroLength && damage != FileDamage::deleted;

        const std::vector<QString> reasons = openAndSettle(file);
        const QString copy = file + QStringLiteral(".damaged");
        if (expectsDamage) {
            EXPECT_EQ(reasons.size(), 1u);
            EXPECT_EQ(contentsOf(copy), damagedBytes) << "the copy aside is not the damaged file";
        } else {
            EXPECT_TRUE(reasons.empty());
            EXPECT_FALSE(QFileInfo::exists(copy));
        }
        EXPECT_EQ(CacheIntegrityCheck::check(file), std::nullopt) << "the new database is sound";
    }
}

// One copy only: a second damage replaces the first copy, its write-ahead log included.
TEST_F(CacheDatabaseDamageTest, ALaterDamageReplacesTheEarlierCopy) {
    const QString file = makeDatabase(QStringLiteral("twice"));
    const QString copy = file + QStringLiteral(".damaged");
    expectsDamage = true;
    glimmerdeck::test::damageFile(file, FileDamage::garbage);
    ASSERT_EQ(openAndSettle(file).size(), 1u);
    ASSERT_TRUE(QFileInfo::exists(copy));

    glimmerdeck::test::damageFile(file, FileDamage::headerZeroed);
    const QByteArray second = contentsOf(file);
    ASSERT_EQ(openAndSettle(file).size(), 1u);
    EXPECT_EQ(contentsOf(copy), second);
    const QStringList left = QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files);
    EXPECT_EQ(left.filter(QStringLiteral(".damaged")).size(), left.filter(QStringLiteral(".damaged-")).size() + 1)
        << left.join(QLatin1Char(' ')).toStdString();
}
