/*
 * Gives title tests a real cache database under the temporary root and puts test data in it. SetUp
 * builds from the bottom up: the store, the description settings, then the query service that
 * works with both. storeDescription and writeBlankPng then supply a stored description for a file
 * or a blank image on disk.
 */
#include "naming/TitleRig.h"

#include "library/CanonicalFileURL.h"
#include "library/LowOCRVisualDescriptionRecord.h"
#include "support/TestImages.h"

#include <QDir>

namespace glimmerdeck::naming::test {

namespace {

class FixedDescriptionSettings final : public library::VisualDescriptionRevisions {
public:
    QCoro::Task<> noteAssetRevision(QString) override { co_return; }
    QString settingsDigest() const override { return QStringLiteral("5e771n95"); }
};

} // namespace

void TitleRigTest::SetUp() {
    TempRootTest::SetUp();
    store = std::make_unique<library::SQLiteCacheService>(path(QStringLiteral("cache/screenshot_cache.sqlite")));
    blockingWait(store->ensureInitialized());
    descriptionSettings = std::make_shared<FixedDescriptionSettings>();
    queries = std::make_unique<library::QueryService>(*store,
                                                      library::QueryService::Services{nullptr, nullptr, descriptionSettings});
}

void TitleRigTest::TearDown() {
    // The query service was built on a reference to the store, so it must go before the store
    // does.
    queries.reset();
    store.reset();
    TempRootTest::TearDown();
}

void TitleRigTest::storeDescription(const QString& file, const QString& description) {
    // The library keys a file's rows by its canonical path.
    const QString id = library::canonicalFilePath(file);
    blockingWait(store->setString(library::QueryService::markerData, id, library::QueryService::markerTable));
    library::LowOCRVisualDescriptionRecord record;
    record.description = description;
    record.modelID = library::LowOCRVisualDescriptionRecord::currentModelID;
    // The part before the colon comes from the same settings object the query service holds, so
    // the record matches those settings.
    record.inputHash = descriptionSettings->settingsDigest() + QStringLiteral(":c0ffee");
    blockingWait(store->setCodableValue(record, id, library::QueryService::descriptionTable));
}

QString TitleRigTest::writeBlankPng(const QString& name, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString file = path(name);
    // The name may include folders, such as "shots/a.png", so the parent folder is made first.
    QDir().mkpath(QFileInfo(file).path());
    glimmerdeck::test::writeImage(image, file);
    return file;
}

} // namespace glimmerdeck::naming::test
