/*
 * Turns images, image tiles and text into embedding vectors with two separately loaded encoders.
 * An embed call first obtains its model through loadedImage or loadedText, which return the
 * resident model, join a running load or start one. Preparation and evaluation then run on the
 * thread pool, with a mutex per model letting one evaluation through at a time. The result is
 * checked against the dimension recorded when the model became resident. Releasing a model empties
 * its slot and the recorded sizes, while jobs already running keep their own reference to it.
 */
#include "kit/SigLIP2EmbeddingProcessor.h"

#include "core/AsyncKit.h"
#include "engines/inference/GgufFile.h"
#include "engines/inference/InferenceError.h"
#include "engines/inference/SentencePieceBpeTokenizer.h"
#include "engines/inference/SigLIP2Encoders.h"
#include "kit/ModelPackageValidator.h"
#include "kit/KitLogger.h"
#include "logging/LogPrivacyRedactor.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <mutex>

namespace glimmerdeck {

using inference::SigLIP2TextModel;
using inference::SigLIP2VisionModel;

// --- Errors ---

SigLIP2Error SigLIP2Error::modelNotFound(const QString& name) {
    return {Kind::modelNotFound, QStringLiteral("SigLIP 2 model not found: ") + name};
}
SigLIP2Error SigLIP2Error::invalidEmbeddingDimension(int expected, int got) {
    return {Kind::invalidEmbeddingDimension, QStringLiteral("Invalid embedding dimension: expected %1, got %2").arg(expected).arg(got)};
}
SigLIP2Error SigLIP2Error::modelNotLoaded() { return {Kind::modelNotLoaded, QStringLiteral("SigLIP 2 model not loaded")}; }
SigLIP2Error SigLIP2Error::tokenizerNotAvailable() {
    return {Kind::tokenizerNotAvailable, QStringLiteral("SigLIP 2 tokenizer not available")};
}
SigLIP2Error SigLIP2Error::imagePreprocessingFailed() {
    return {Kind::imagePreprocessingFailed, QStringLiteral("Failed to preprocess image for SigLIP 2")};
}
SigLIP2Error SigLIP2Error::invalidOutput() { return {Kind::invalidOutput, QStringLiteral("Invalid output from SigLIP 2 model")}; }

// --- Tokenizer ---

SigLIPTextTokenizer::SigLIPTextTokenizer(const QString& directory) {
    const QString file = QDir(directory).filePath(QStringLiteral("tokenizer.gguf"));
    m_tokenizer = inference::SentencePieceBpeTokenizer::load(file.toStdString());
    // A vocabulary without a "<pad>" entry falls back to id 0.
    m_padTokenId = m_tokenizer->tokenId("<pad>").value_or(0);
}

// Text is lowercased before it is split, so "Red Car" and "red car" give the same ids and
// therefore the same embedding input.
std::vector<int32_t> SigLIPTextTokenizer::encode(const QString& text, int maxLength) const {
    return inference::fitToLength(m_tokenizer->encode(text.toLower().toStdString()), maxLength, m_padTokenId);
}

// --- Processor ---

struct SigLIP2EmbeddingProcessor::ImageModel {
    std::shared_ptr<SigLIP2VisionModel> encoder;
    std::mutex job; // one evaluation at a time
};

struct SigLIP2EmbeddingProcessor::TextModel {
    std::shared_ptr<SigLIP2TextModel> encoder;
    std::shared_ptr<SigLIPTextTokenizer> tokenizer;
    // Separate from the image model's mutex, so a text and an image evaluation may overlap.
    std::mutex job;
};

// Each loader is defaulted on its own, so a caller can supply one and keep file loading for the
// other. The defaults run on a pool thread and capture nothing from the processor.
SigLIP2EmbeddingProcessor::SigLIP2EmbeddingProcessor(Configuration configuration, Loaders loaders)
    : m_configuration(std::move(configuration)), m_loaders(std::move(loaders)) {
    if (!m_loaders.image)
        m_loaders.image = [](const QString& file, int threads) {
            return std::shared_ptr<SigLIP2VisionModel>(SigLIP2VisionModel::load(file.toStdString(), threads));
        };
    if (!m_loaders.text)
        m_loaders.text = [](const QString& file, int threads) {
            return std::shared_ptr<SigLIP2TextModel>(SigLIP2TextModel::load(file.toStdString(), threads));
        };
}

SigLIP2EmbeddingProcessor::~SigLIP2EmbeddingProcessor() = default;

// A path ending in .gguf, in any letter case, is taken as the weights file itself; anything else
// is treated as a package whose weights have to be located. The cache has no lock, so calls must
// not overlap; the load coroutines call this before they hand work to the pool.
QString SigLIP2EmbeddingProcessor::resolvedModelFile(const QString& modelURL) {
    if (auto it = m_resolvedModelFiles.constFind(modelURL); it != m_resolvedModelFiles.constEnd()) return *it;
    QString file;
    if (modelURL.endsWith(QLatin1String(".gguf"), Qt::CaseInsensitive)) {
        file = modelURL;
    } else {
        const auto weights = ModelPackageValidator::weightsLocation(modelURL);
        if (!weights) throw inference::InferenceError(QStringLiteral("The model package is incomplete."));
        file = *weights;
    }
    inference::GgufFile::openMetadata(file.toStdString()); // a readable GGUF header, or InferenceError
    // Stored only after the header was read, so a file that failed is examined again on the next
    // attempt. A path already stored is returned without another look at the disk.
    m_resolvedModelFiles.insert(modelURL, file);
    return file;
}

// An exception from the load puts the slot back to unloaded and reaches the starter and all joined
// callers alike; a later call can then try again.
QCoro::Task<std::shared_ptr<SigLIP2EmbeddingProcessor::ImageModel>> SigLIP2EmbeddingProcessor::loadedImage() {
    auto load = [this]() -> QCoro::Task<std::shared_ptr<ImageModel>> {
        if (!m_configuration.imageModelURL) throw SigLIP2Error::modelNotFound(m_configuration.imageModelName);
        const QString file = resolvedModelFile(*m_configuration.imageModelURL);
        // The loader and thread count are copied so that the pool job reads no member of the
        // processor.
        auto loader = m_loaders.image;
        const int threads = m_configuration.threads;
        // Jobs are made outside the co_await expression: GCC 12 may destroy a capturing temporary twice.
        auto job = runOn(Executor::pool(), [loader, file, threads] { return loader(file, threads); });
        auto encoder = co_await std::move(job);
        auto model = std::make_shared<ImageModel>();
        model->encoder = std::move(encoder);
        co_return model;
    };
    // If releaseImageModel runs during the load, the finished model is discarded and the waiting
    // callers get modelNotLoaded.
    auto getting = m_imageSlot.get(
        load, [] { return std::make_exception_ptr(SigLIP2Error::modelNotLoaded()); },
        [this](const std::shared_ptr<ImageModel>& model) {
            // The slot runs this callback before it wakes joined callers, so the size and
            // dimension are already recorded when any of them goes on to check its vectors.
            m_loadedImageSize = model->encoder->imageSize();
            m_loadedImageDimension = model->encoder->dimension();
        });
    co_return co_await std::move(getting);
}

QCoro::Task<std::shared_ptr<SigLIP2EmbeddingProcessor::TextModel>> SigLIP2EmbeddingProcessor::loadedText() {
    auto load = [this]() -> QCoro::Task<std::shared_ptr<TextModel>> {
        if (!m_configuration.textModelURL) throw SigLIP2Error::modelNotFound(m_configuration.textModelName);
        // Checked before the weights are resolved, so a missing tokenizer folder fails without
        // opening the model file.
        if (!m_configuration.siglipTokenizerDirectoryURL) throw SigLIP2Error::tokenizerNotAvailable();
        const QString file = resolvedModelFile(*m_configuration.textModelURL);
        const QString tokenizerDir = *m_configuration.siglipTokenizerDirectoryURL;
        auto loader = m_loaders.text;
        const int threads = m_configuration.threads;
        // Encoder and tokenizer are built in one job, so a text model becomes resident with both
        // or not at all. If the tokenizer throws, the encoder just loaded is dropped with it.
        auto job = runOn(Executor::pool(), [loader, file, threads, tokenizerDir] {
            auto loaded = std::make_shared<TextModel>();
            loaded->encoder = loader(file, threads);
            loaded->tokenizer = std::make_shared<SigLIPTextTokenizer>(tokenizerDir);
            return loaded;
        });
        auto model = co_await std::move(job);
        // Logs a token derived from the folder in place of its path.
        KitLogger::info(QStringLiteral("SigLIPTextTokenizer loaded from ") +
                        LogPrivacyRedactor::stableToken(tokenizerDir, QStringLiteral("folder")));
        co_return model;
    };
    auto getting = m_textSlot.get(
        load, [] { return std::make_exception_ptr(SigLIP2Error::modelNotLoaded()); },
        [this](const std::shared_ptr<TextModel>& model) { m_loadedTextDimension = model->encoder->dimension(); });
    co_return co_await std::move(getting);
}

// The ensure methods let load errors through to the caller, unlike the load methods below, which
// log them and return false.
QCoro::Task<> SigLIP2EmbeddingProcessor::ensureImageModelLoaded() { co_await loadedImage(); }
QCoro::Task<> SigLIP2EmbeddingProcessor::ensureTextModelLoaded() { co_await loadedText(); }

// The loads run one after the other, and a failing image model means the text model is not
// attempted.
QCoro::Task<> SigLIP2EmbeddingProcessor::ensureModelsLoaded() {
    co_await loadedImage();
    co_await loadedText();
}

QCoro::Task<bool> SigLIP2EmbeddingProcessor::loadImageModel() {
    if (isImageModelLoaded()) co_return true;
    try {
        co_await loadedImage();
    } catch (const std::exception& e) {
        KitLogger::error(
                     QStringLiteral("SigLIP2EmbeddingProcessor failed to load image model: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    // Asks the slot again instead of returning true, since a release may have come between the end
    // of the load and this call resuming.
    co_return isImageModelLoaded();
}

QCoro::Task<bool> SigLIP2EmbeddingProcessor::loadTextModel() {
    if (isTextModelLoaded()) co_return true;
    try {
        co_await loadedText();
    } catch (const std::exception& e) {
        KitLogger::error(
                     QStringLiteral("SigLIP2EmbeddingProcessor failed to load text model: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    co_return isTextModelLoaded();
}

QCoro::Task<bool> SigLIP2EmbeddingProcessor::loadModels() {
    if (isImageModelLoaded() && isTextModelLoaded()) co_return true;
    try {
        // Joins loads already running rather than polling for them.
        co_await loadedImage();
        co_await loadedText();
    } catch (const std::exception& e) {
        KitLogger::error(
                     QStringLiteral("SigLIP2EmbeddingProcessor failed to load models: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    // The image model may have been released while the text model was still loading, so both are
    // checked at the end.
    co_return isImageModelLoaded() && isTextModelLoaded();
}

// Does not wait for work in progress. A running job shares ownership of the model, so its memory
// is freed when the last such job ends.
void SigLIP2EmbeddingProcessor::releaseImageModel() {
    m_imageSlot.unload();
    m_loadedImageSize.reset();
    m_loadedImageDimension.reset();
}

void SigLIP2EmbeddingProcessor::releaseTextModel() {
    m_textSlot.unload();
    m_loadedTextDimension.reset();
}

void SigLIP2EmbeddingProcessor::releaseAllModels() {
    releaseImageModel();
    releaseTextModel();
}

// Scales the image until it covers a square of the given side, then cuts out the centre, so
// proportions are kept and the overhang is lost. For 400×200 and side 100, the factor is max(0.25,
// 0.5) = 0.5, the scaled size 200×100 and x0 = 50, so columns 50 to 149 remain. The result is side
// × side × 3 bytes, 30000 here.
std::vector<uint8_t> SigLIP2EmbeddingProcessor::preprocessImage(const QImage& image, int side) {
    const int w = image.width(), h = image.height();
    if (image.isNull() || w <= 0 || h <= 0 || side <= 0) throw SigLIP2Error::imagePreprocessingFailed();
    const double k = std::max(static_cast<double>(side) / w, static_cast<double>(side) / h);
    // The floor at side keeps rounding from making the picture smaller than the square, which
    // would push the row copies below outside it.
    const int sw = std::max(side, static_cast<int>(std::lround(k * w)));
    const int sh = std::max(side, static_cast<int>(std::lround(k * h)));
    const QImage scaled =
        image.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB888);
    if (scaled.isNull()) throw SigLIP2Error::imagePreprocessingFailed();
    const int x0 = (sw - side) / 2, y0 = (sh - side) / 2;
    std::vector<uint8_t> rgb(static_cast<size_t>(side) * side * 3);
    // Rows are copied singly because QImage pads scan lines to four bytes, while the encoder input
    // is packed: a row 5 pixels wide holds 15 bytes but occupies 16.
    for (int y = 0; y < side; ++y)
        std::memcpy(rgb.data() + static_cast<size_t>(y) * side * 3, scaled.constScanLine(y0 + y) + x0 * 3,
                    static_cast<size_t>(side) * 3);
    return rgb;
}

// Evaluates all the images as one batch, and one empty or wrongly sized vector fails the whole
// call.
QCoro::Task<std::vector<std::vector<float>>> SigLIP2EmbeddingProcessor::runImages(std::vector<QImage> images,
                                                                                  ModelComputation computation) {
    auto model = co_await loadedImage();
    // The job holds the model by value, so a release in the meantime cannot free it under the
    // encoder.
    auto job = runOn(Executor::pool(), [model, images = std::move(images), computation = std::move(computation)] {
        const int side = model->encoder->imageSize();
        std::vector<std::vector<uint8_t>> pixels;
        for (const auto& image : images) pixels.push_back(preprocessImage(image, side));
        // These pointers lead into pixels, which must stay unchanged until encode has returned.
        std::vector<const uint8_t*> batch;
        for (const auto& p : pixels) batch.push_back(p.data());
        // Taken after the images are prepared, so concurrent calls can scale and crop side by side
        // and queue just for the evaluation.
        std::lock_guard lock(model->job);
        return computation.run([&](const inference::Computation& c) { return model->encoder->encode(batch, c); });
    });
    auto vectors = co_await std::move(job);
    // The fallback applies when a release has cleared the recorded dimension while the job was
    // running.
    const int expected = m_loadedImageDimension.value_or(defaultEmbeddingDimension);
    for (const auto& v : vectors) {
        if (v.empty()) throw SigLIP2Error::invalidOutput();
        if (static_cast<int>(v.size()) != expected)
            throw SigLIP2Error::invalidEmbeddingDimension(expected, static_cast<int>(v.size()));
    }
    co_return vectors;
}

// Wraps the image in a batch of one, so single images get the same cropping and checks as tiles.
QCoro::Task<std::vector<float>> SigLIP2EmbeddingProcessor::embedImage(QImage image, ModelComputation computation) {
    std::vector<QImage> single;
    single.push_back(std::move(image));
    auto running = runImages(std::move(single), std::move(computation));
    auto vectors = co_await std::move(running);
    co_return std::move(vectors.front());
}

// Labels follow the order of the tile rectangles: three rectangles give t0, t1 and t2. Code that
// matches a vector to its place in the image depends on that order.
QCoro::Task<TileVectors> SigLIP2EmbeddingProcessor::embedImageTiles(QImage image, ModelComputation computation) {
    const auto rects = VisualEmbeddingTileGeometry::tileRects(image.width(), image.height(),
                                                              VisualEmbeddingTileGeometry::maximumTileCount);
    // Thrown before runImages, so an image that yields no tiles does not trigger a model load.
    if (rects.empty()) throw SigLIP2Error::imagePreprocessingFailed();
    std::vector<QImage> tiles;
    for (const auto& rect : rects) {
        // A tile covering the whole image shares its pixel data, which avoids the deep copy that
        // copy() makes.
        if (rect == image.rect()) {
            tiles.push_back(image);
            continue;
        }
        QImage crop = image.copy(rect);
        if (crop.isNull()) throw SigLIP2Error::imagePreprocessingFailed();
        tiles.push_back(std::move(crop));
    }
    // The tiles go in together, so they take the model's mutex once and no other evaluation comes
    // between them.
    auto running = runImages(std::move(tiles), std::move(computation));
    auto vectors = co_await std::move(running);
    TileVectors result;
    for (size_t i = 0; i < vectors.size(); ++i)
        result.emplace_back(QStringLiteral("t%1").arg(i), std::move(vectors[i]));
    co_return result;
}

QCoro::Task<std::vector<float>> SigLIP2EmbeddingProcessor::embedText(QString text) {
    auto model = co_await loadedText();
    if (!model || !model->tokenizer) throw SigLIP2Error::tokenizerNotAvailable();
    auto job = runOn(Executor::pool(), [model, text] {
        // Tokenising happens before the lock, which leaves the mutex to the evaluation alone. The
        // encoder's context length sets how many ids it is given.
        const auto ids = model->tokenizer->encode(text, model->encoder->contextLength());
        std::lock_guard lock(model->job);
        // There is no computation parameter here, so text runs with a default ModelComputation,
        // whereas image callers pass their own.
        return ModelComputation{}.run([&](const inference::Computation& c) { return model->encoder->encode(ids, c); });
    });
    auto vector = co_await std::move(job);
    // Same rule as for images: the recorded dimension if there is one, otherwise the default.
    const int expected = m_loadedTextDimension.value_or(defaultEmbeddingDimension);
    if (vector.empty()) throw SigLIP2Error::invalidOutput();
    if (static_cast<int>(vector.size()) != expected)
        throw SigLIP2Error::invalidEmbeddingDimension(expected, static_cast<int>(vector.size()));
    co_return vector;
}

} // namespace glimmerdeck
