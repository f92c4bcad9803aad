/*
 * Builds model packages in a temporary folder and checks the list of problems that validation
 * returns, where an empty list means a valid package. Problems are named by the package, the
 * manifest or the path of the item concerned. The last test lets the writer build a package and
 * then damages it, to tie writing, validating and finding the weights together.
 */
#include "kit/ModelPackageValidator.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace glimmerdeck;

namespace {

class ModelPackageValidatorTest : public test::TempRootTest {
protected:
    QString package() const { return path(QStringLiteral("Encoder.package")); }
    // Creates the parent folders first, so writing the manifest also brings the package folder
    // into being. The file is closed, and its bytes flushed, when the QFile goes out of scope.
    void writeFile(const QString& relative, const QByteArray& bytes) {
        const QString full = QDir(package()).filePath(relative);
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void manifest(const QByteArray& json) { writeFile(QStringLiteral("Manifest.json"), json); }
};

TEST_F(ModelPackageValidatorTest, missingOrPlainFile) {
    EXPECT_EQ(ModelPackageValidator::validate(package()), QStringList{QStringLiteral("Encoder.package")});
    // A plain file in the place of the folder gives the same report as nothing at all.
    QFile f(package());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    EXPECT_EQ(ModelPackageValidator::validate(package()), QStringList{QStringLiteral("Encoder.package")});
}

TEST_F(ModelPackageValidatorTest, manifestProblems) {
    QDir().mkpath(package());
    EXPECT_EQ(ModelPackageValidator::validate(package()), QStringList{QStringLiteral("Manifest.json")});
    // Wrong top-level type, unparsable text, an empty object and an object without the entry table
    // share one report. An entry table that is present but empty is accepted below.
    for (const QByteArray& bad : {QByteArray("[1,2]"), QByteArray("not json"), QByteArray("{}"), QByteArray("{\"a\":1}")}) {
        manifest(bad);
        EXPECT_EQ(ModelPackageValidator::validate(package()), QStringList{QStringLiteral("Manifest.json:itemInfoEntries")})
            << bad.constData();
    }
    manifest("{\"itemInfoEntries\":{}}");
    EXPECT_TRUE(ModelPackageValidator::isValid(package()));
}

// Reports are merged and sorted: a and b name the same missing path and yield one line, as do c
// and d, which have no usable path. The surplus slashes in f still lead to the existing
// meta/x.json.
TEST_F(ModelPackageValidatorTest, itemsAndWeights) {
    manifest(R"({"itemInfoEntries":{
        "a":{"path":"missing/thing"}, "b":{"path":"missing/thing"}, "c":{}, "d":"text",
        "e":{"path":"w","name":"Weights"}, "f":{"path":"//meta//x.json/"},
        "g":{"path":"../outside"}, "h":{"path":"blob.gguf","description":"model WEIGHTS"}}})");
    writeFile(QStringLiteral("Data/w/.hidden"), "data");
    writeFile(QStringLiteral("Data/w/empty"), "");
    writeFile(QStringLiteral("Data/meta/x.json"), "{}");
    writeFile(QStringLiteral("Data/blob.gguf"), "GGUF");
    QFile(path(QStringLiteral("outside"))).open(QIODevice::WriteOnly);
    const QStringList expected{QStringLiteral("../outside"), QStringLiteral("Manifest.json:itemInfoEntries.path"),
                               QStringLiteral("missing/thing"), QStringLiteral("w/*")};
    EXPECT_EQ(ModelPackageValidator::validate(package()), expected);

    // A non-empty file one folder further down is enough. Only this report is looked for, as the
    // other problems remain.
    writeFile(QStringLiteral("Data/w/sub/real.bin"), "x");
    EXPECT_EQ(ModelPackageValidator::validate(package()).count(QStringLiteral("w/*")), 0);
}

TEST_F(ModelPackageValidatorTest, writtenPackageIsValidAndPointsAtItsWeights) {
    const QString gguf = path(QStringLiteral("model.gguf"));
    QFile f(gguf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("GGUF-bytes");
    f.close();
    ASSERT_TRUE(ModelPackageValidator::writePackage(package(), gguf));
    EXPECT_TRUE(ModelPackageValidator::isValid(package()));
    EXPECT_EQ(ModelPackageValidator::weightsLocation(package()),
              QDir(package()).filePath(QStringLiteral("Data/weights/model.gguf")));
    // Cutting the weights to zero bytes leaves the file in place, yet validation fails and no
    // location is returned.
    QFile::resize(QDir(package()).filePath(QStringLiteral("Data/weights/model.gguf")), 0);
    EXPECT_EQ(ModelPackageValidator::validate(package()), QStringList{QStringLiteral("weights/model.gguf/*")});
    EXPECT_FALSE(ModelPackageValidator::weightsLocation(package()).has_value());
}

} // namespace
