#include "core/Settings.h"
#include "engines/inference/GgufWriter.h"
#include "engines/inference/SentencePieceBpeTokenizer.h"
#include "engines/inference/TinyGguf.h"
#include "kit/ModelPackageValidator.h"
#include "kit/TextEmbeddingProcessor.h"
#include "logging/FileUtils.h"
#include "models/ModelSources.h"
#include "ModelFixtures.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::models;
using test::writeTinyGguf;

namespace {

QByteArray manifestJson(qint64 ggufSize) {
    return QStringLiteral(R"({"models": {"text-embedding": {"archiveFolder": "%1", "sha256": "%2",
        "parts": [{"path": "/models/qwen/p.part0", "size": 10}, {"path": "/models/qwen/p.part1", "size": 5}],
        "ggufSizes": {"model.gguf": %3}}}})")
        .arg(TextEmbeddingProcessor::ModelContract::folderName(), QString(64, QLatin1Char('a')))
        .arg(ggufSize)
        .toUtf8();
}

class ModelSourcesTest : public test::TempRootTest {
protected:
    std::shared_ptr<FileUtils> fileUtils() const { return std::make_shared<FileUtils>(paths()); }
    ModelSources sources(ModelArchiveManifest manifest = {}, std::optional<QString> bundle = std::nullopt,
                         std::optional<QUrl> origin = std::nullopt) const {
        return ModelSources(fileUtils(), std::move(bundle), std::move(manifest), std::move(origin));
    }
    QString bundle() const { return path(QStringLiteral("bundle")); }
    QString bundledText() const { return bundle() + QLatin1Char('/') + TextEmbeddingProcessor::ModelContract::folderName(); }
};

TEST_F(ModelSourcesTest, textModelFileChecks) {
    const QString folder = path(QStringLiteral("candidate"));
    const QString file = folder + QStringLiteral("/model.gguf");
    const qint64 size = writeTinyGguf(file);
    QFile::copy(file, path(QStringLiteral("good.gguf")));
    const auto restore = [&] {
        QFile::remove(file);
        QFile::copy(path(QStringLiteral("good.gguf")), file);
    };

    struct Row {
        const char* name;
        std::function<void()> damage;
        std::optional<qint64> expected;
        bool complete;
    };
    const std::vector<Row> rows = {
        {"exact size", [] {}, size, true},
        {"size unknown", [] {}, std::nullopt, true},
        {"one byte short of the manifest", [] {}, size + 1, false},
        {"one byte over the manifest", [] {}, size - 1, false},
        {"empty file", [&] { QFile::resize(file, 0); }, std::nullopt, false},
        {"bad magic", [&] {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.write("GGUX");
         }, size, false},
        {"symbolic link", [&] {
             QFile::remove(file);
             QFile::link(path(QStringLiteral("good.gguf")), file);
         }, size, false},
        {"missing", [&] { QFile::remove(file); }, std::nullopt, false},
        {"another name only", [&] { QFile::rename(file, folder + QStringLiteral("/other.gguf")); }, std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(folder + QStringLiteral("/other.gguf"));
        restore();
        row.damage();
        EXPECT_EQ(TextEmbeddingProcessor::isValidModelSnapshot(folder, row.expected), row.complete);
    }
}

TEST_F(ModelSourcesTest, incompleteBundledCopyIsNeitherInUseNorInstalled) {
    const qint64 size = writeTinyGguf(bundledText() + QStringLiteral("/model.gguf"));
    const auto manifest = ModelArchiveManifest::parse(manifestJson(size));
    auto withBundle = sources(manifest, bundle());
    EXPECT_EQ(withBundle.textEmbeddingFolderInUse(), bundledText());
    EXPECT_TRUE(withBundle.isTextEmbeddingModelInstalled());

    // Truncated by one byte: still a readable header, but not the published file. The folder in use
    // falls back to the install folder, which is empty, so the model counts as not installed and the
    // processor has nothing to load either.
    QFile::resize(bundledText() + QStringLiteral("/model.gguf"), size - 1);
    EXPECT_EQ(withBundle.textEmbeddingFolderInUse(), withBundle.textEmbeddingInstallFolder());
    EXPECT_FALSE(withBundle.isTextEmbeddingModelInstalled());
    EXPECT_FALSE(TextEmbeddingProcessor::modelFile(withBundle.textEmbeddingFolderInUse(), size).has_value());

    // A complete install in the data folder is then what is used.
    writeTinyGguf(withBundle.textEmbeddingInstallFolder() + QStringLiteral("/model.gguf"), std::string(200, 'n'));
    EXPECT_FALSE(withBundle.isTextEmbeddingModelInstalled()); // its size is not the manifest's
    const auto installedSize = QFileInfo(withBundle.textEmbeddingInstallFolder() + QStringLiteral("/model.gguf")).size();
    auto matching = sources(ModelArchiveManifest::parse(manifestJson(installedSize)), bundle());
    EXPECT_TRUE(matching.isTextEmbeddingModelInstalled());
    EXPECT_EQ(matching.textEmbeddingFolderInUse(), matching.textEmbeddingInstallFolder());
}

TEST_F(ModelSourcesTest, manifestKeepsOnlyWholeEntries) {
    const auto manifest = ModelArchiveManifest::parse(manifestJson(42));
    const auto text = manifest.archive(ModelArchiveManifest::textEmbeddingKey);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->folder, TextEmbeddingProcessor::ModelContract::folderName());
    ASSERT_EQ(text->parts.size(), 2u);
    EXPECT_EQ(text->parts[1].path, QStringLiteral("/models/qwen/p.part1"));
    EXPECT_EQ(text->parts[1].size, 5);
    EXPECT_EQ(text->ggufSizes.value(QStringLiteral("model.gguf")), 42);
    EXPECT_FALSE(manifest.archive(ModelArchiveManifest::siglip2Key).has_value());

    const char* broken[] = {
        R"({"models": {"siglip2": {"archiveFolder": "SigLIP2", "sha256": "ab", "parts": []}}})",
        R"({"models": {"siglip2": {"archiveFolder": "..", "sha256": "ab", "parts": [{"path": "/p", "size": 1}]}}})",
        R"({"models": {"siglip2": {"archiveFolder": "a/b", "sha256": "ab", "parts": [{"path": "/p", "size": 1}]}}})",
        R"({"models": {"siglip2": {"archiveFolder": "SigLIP2", "parts": [{"path": "/p", "size": 1}]}}})",
        R"({"models": {"siglip2": {"archiveFolder": "SigLIP2", "sha256": "ab", "parts": [{"path": "p", "size": 1}]}}})",
        R"({"models": {"siglip2": {"archiveFolder": "SigLIP2", "sha256": "ab", "parts": [{"path": "/p", "size": 0}]}}})",
        R"({"models": {"siglip2": {"archiveFolder": "SigLIP2", "sha256": "ab", "parts": [{"path": "/p", "size": 1.5}]}}})",
        R"({"models": {"siglip2": {"archiveFolder": "SigLIP2", "sha256": "ab", "parts": [{"path": "/p", "size": 1}],
            "ggufSizes": {"x.gguf": -1}}}})",
        "not json",
    };
    for (const char* json : broken) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(ModelArchiveManifest::parse(json).archive(ModelArchiveManifest::siglip2Key).has_value());
    }
    const char* whole =
        R"({"models": {"siglip2": {"archiveFolder": "SigLIP2", "sha256": "ab", "parts": [{"path": "/p", "size": 1}]}}})";
    EXPECT_TRUE(ModelArchiveManifest::parse(whole).archive(ModelArchiveManifest::siglip2Key).has_value());
}

TEST_F(ModelSourcesTest, manifestFileListsAreWholeOrLeftOut) {
    const QString digest(64, QLatin1Char('a'));
    const auto json = [&](const QString& files) {
        return QStringLiteral(R"({"models": {"visual-description": {"files": %1}}})").arg(files).toUtf8();
    };
    const auto whole = ModelArchiveManifest::parse(
        json(QStringLiteral(R"([{"name": "m.gguf", "size": 9, "sha256": "%1"}, {"name": "p.gguf", "size": 4, "sha256": "%2"}])")
                 .arg(digest, QString(64, QLatin1Char('0')))));
    const auto files = whole.files(ModelArchiveManifest::visualDescriptionKey);
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0].name, QStringLiteral("m.gguf"));
    EXPECT_EQ((*files)[0].size, 9);
    EXPECT_EQ((*files)[0].sha256, digest);
    EXPECT_EQ((*files)[1].name, QStringLiteral("p.gguf"));
    EXPECT_FALSE(whole.archive(ModelArchiveManifest::visualDescriptionKey).has_value());

    const QString broken[] = {
        QStringLiteral("[]"),
        QStringLiteral(R"({"name": "m.gguf", "size": 9, "sha256": "%1"})").arg(digest),
        QStringLiteral(R"([{"size": 9, "sha256": "%1"}])").arg(digest),
        QStringLiteral(R"([{"name": "../m.gguf", "size": 9, "sha256": "%1"}])").arg(digest),
        QStringLiteral(R"([{"name": "..", "size": 9, "sha256": "%1"}])").arg(digest),
        QStringLiteral(R"([{"name": "m.gguf", "size": 0, "sha256": "%1"}])").arg(digest),
        QStringLiteral(R"([{"name": "m.gguf", "size": "9", "sha256": "%1"}])").arg(digest),
        QStringLiteral(R"([{"name": "m.gguf", "size": 9, "sha256": "%1"}])").arg(digest.toUpper()),
        QStringLiteral(R"([{"name": "m.gguf", "size": 9, "sha256": "%1"}])").arg(digest.left(63)),
        QStringLiteral(R"([{"name": "m.gguf", "size": 9, "sha256": "%1g"}])").arg(digest.left(63)),
        QStringLiteral(R"([{"name": "m.gguf", "size": 9, "sha256": "%1"}, {"name": "p.gguf", "size": 9}])").arg(digest),
    };
    for (const auto& files : broken) {
        SCOPED_TRACE(files.toStdString());
        EXPECT_FALSE(ModelArchiveManifest::parse(json(files)).files(ModelArchiveManifest::visualDescriptionKey).has_value());
    }
}

TEST_F(ModelSourcesTest, theLocalManifestIsReadWhenPresentAndWhole) {
    const QString data = paths().dataDir();
    const QString local = ModelArchiveManifest::localPath(data);
    EXPECT_EQ(local, data + QStringLiteral("/Models/LocalModelManifest.json"));
    EXPECT_FALSE(ModelArchiveManifest::local(data).files(ModelArchiveManifest::visualDescriptionKey).has_value());

    const QByteArray entry = QStringLiteral(R"({"models": {"visual-description": {"files": [{"name": "m.gguf", "size": 9,
                                                "sha256": "%1"}]}}})")
                                 .arg(QString(64, QLatin1Char('b')))
                                 .toUtf8();
    QDir().mkpath(data + QStringLiteral("/Models"));
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(entry);
    file.flush();
    EXPECT_TRUE(ModelArchiveManifest::local(data).files(ModelArchiveManifest::visualDescriptionKey).has_value());
    // Past a mebibyte it is no manifest of ours.
    file.write(QByteArray(1 << 20, ' '));
    file.close();
    EXPECT_FALSE(ModelArchiveManifest::local(data).files(ModelArchiveManifest::visualDescriptionKey).has_value());
}

TEST_F(ModelSourcesTest, thisBuildHasNoArchives) {
    const auto& embedded = ModelArchiveManifest::embedded();
    EXPECT_FALSE(embedded.archive(ModelArchiveManifest::textEmbeddingKey).has_value());
    EXPECT_FALSE(embedded.archive(ModelArchiveManifest::siglip2Key).has_value());
    EXPECT_FALSE(embedded.files(ModelArchiveManifest::visualDescriptionKey).has_value());
    const auto none = sources(embedded, std::nullopt, QUrl(QStringLiteral("https://models.test")));
    EXPECT_FALSE(none.textEmbeddingDownload().has_value());
    EXPECT_FALSE(none.siglip2Download().has_value());
}

TEST_F(ModelSourcesTest, downloadsNeedAnArchiveAndAnOrigin) {
    const auto manifest = ModelArchiveManifest::parse(manifestJson(7));
    EXPECT_FALSE(sources(manifest).textEmbeddingDownload().has_value()); // no origin

    const auto withOrigin = sources(manifest, std::nullopt, QUrl(QStringLiteral("https://models.test/")));
    const auto request = withOrigin.textEmbeddingDownload();
    ASSERT_TRUE(request.has_value());
    ASSERT_EQ(request->parts.size(), 2u);
    EXPECT_EQ(request->parts[0].url, QUrl(QStringLiteral("https://models.test/models/qwen/p.part0")));
    EXPECT_EQ(request->parts[1].size, 5);
    EXPECT_EQ(request->sha256, QString(64, QLatin1Char('a')));
    EXPECT_EQ(request->destination, withOrigin.textEmbeddingInstallFolder());
    EXPECT_EQ(request->archiveFolder, TextEmbeddingProcessor::ModelContract::folderName());
    EXPECT_FALSE(withOrigin.siglip2Download().has_value()); // no archive in this manifest

    // The validation is the installed check with the manifest's size.
    const QString unpacked = path(QStringLiteral("staging/x"));
    writeTinyGguf(unpacked + QStringLiteral("/model.gguf"));
    EXPECT_FALSE(request->validate(unpacked));
    const auto size = QFileInfo(unpacked + QStringLiteral("/model.gguf")).size();
    EXPECT_TRUE(sources(ModelArchiveManifest::parse(manifestJson(size)), std::nullopt, QUrl(QStringLiteral("https://m.test")))
                    .textEmbeddingDownload()
                    ->validate(unpacked));
}

TEST_F(ModelSourcesTest, originSetting) {
    Settings settings(path(QStringLiteral("defaults.ini")));
    EXPECT_FALSE(ModelSources::configuredOrigin(settings).has_value());
    for (const char* bad : {"", "models.test", "/relative", "https://"}) {
        settings.setString(ModelSources::originSettingKey, QString::fromLatin1(bad));
        EXPECT_FALSE(ModelSources::configuredOrigin(settings).has_value()) << bad;
    }
    settings.setString(ModelSources::originSettingKey, QStringLiteral("https://models.test"));
    EXPECT_EQ(ModelSources::configuredOrigin(settings), QUrl(QStringLiteral("https://models.test")));
}

class SigLIP2SourcesTest : public ModelSourcesTest {
protected:
    void installSigLIP2(const QString& folder) { test::writeSigLIP2Folder(folder); }
};

TEST_F(SigLIP2SourcesTest, headersAreTestedAndTheInstalledCopyWins) {
    auto s = sources(ModelArchiveManifest{}, bundle());
    const QString installed = s.siglip2InstallFolder();
    EXPECT_TRUE(QFileInfo(QFileInfo(installed).absolutePath()).isDir()); // "Models" made, "SigLIP2" not
    EXPECT_FALSE(QFileInfo::exists(installed));
    EXPECT_FALSE(s.resolveSigLIP2Artifacts().has_value());

    installSigLIP2(bundle() + QStringLiteral("/SigLIP2"));
    installSigLIP2(installed);
    ASSERT_TRUE(s.resolveSigLIP2Artifacts().has_value());
    EXPECT_TRUE(s.resolveSigLIP2Artifacts()->imageEncoderURL.startsWith(installed));

    // A tokenizer whose header does not read, and then image weights that do not: resolution moves
    // on to the bundled copy.
    const QString tokenizer = installed + QStringLiteral("/Tokenizer/tokenizer.gguf");
    QFile::resize(tokenizer, 16);
    ASSERT_TRUE(s.resolveSigLIP2Artifacts().has_value());
    EXPECT_TRUE(s.resolveSigLIP2Artifacts()->imageEncoderURL.startsWith(bundle()));
    EXPECT_FALSE(SigLIP2ModelSource::artifactsIn(installed).has_value());

    installSigLIP2(installed);
    QFile weights(installed + QStringLiteral("/SigLIP2ImageEncoder.package/Data/weights/model.gguf"));
    ASSERT_TRUE(weights.open(QIODevice::ReadWrite));
    weights.write("XXXX");
    weights.close();
    EXPECT_FALSE(SigLIP2ModelSource::artifactsIn(installed).has_value());
    EXPECT_TRUE(s.resolveSigLIP2Artifacts()->imageEncoderURL.startsWith(bundle()));
}

} // namespace
