#pragma once

#include "core/GlimmerdeckError.h"
#include "kit/ModelComputation.h"
#include "kit/ProcessorModelLoadState.h"
#include "kit/ModelSlot.h"
#include "kit/VisualEmbeddingTiles.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace glimmerdeck {

namespace inference {
class SigLIP2VisionModel;
class SigLIP2TextModel;
class SentencePieceBpeTokenizer;
} // namespace inference

// Turns a text into exactly the encoder's number of token ids: the text lower-cased first (SigLIP 2
// was trained on lower-cased text), then a longer list keeps its first length-1 ids and its own last
// id; a shorter one is filled with the id of "<pad>" (0 without one).
class SigLIPTextTokenizer {
public:
    // Reads "tokenizer.gguf" in `directory`; throws InferenceError.
    explicit SigLIPTextTokenizer(const QString& directory);
    std::vector<int32_t> encode(const QString& text, int maxLength) const;
    int32_t padTokenId() const { return m_padTokenId; }

private:
    std::shared_ptr<inference::SentencePieceBpeTokenizer> m_tokenizer;
    int32_t m_padTokenId = 0;
};

class SigLIP2Error : public GlimmerdeckError {
public:
    enum class Kind {
        modelNotFound,
        invalidEmbeddingDimension,
        modelNotLoaded,
        tokenizerNotAvailable,
        imagePreprocessingFailed,
        invalidOutput
    };
    static SigLIP2Error modelNotFound(const QString& name);
    static SigLIP2Error invalidEmbeddingDimension(int expected, int got);
    static SigLIP2Error modelNotLoaded();
    static SigLIP2Error tokenizerNotAvailable();
    static SigLIP2Error imagePreprocessingFailed();
    static SigLIP2Error invalidOutput();
    Kind kind() const { return m_kind; }

private:
    SigLIP2Error(Kind kind, const QString& description) : GlimmerdeckError(description), m_kind(kind) {}
    Kind m_kind;
};

using TileVectors = std::vector<std::pair<QString, std::vector<float>>>;

// What the SigLIP 2 service needs of its processor.
class SigLIP2EmbeddingProcessing {
public:
    virtual ~SigLIP2EmbeddingProcessing() = default;
    virtual bool isImageModelLoaded() const = 0;
    virtual bool isTextModelLoaded() const = 0;
    virtual QCoro::Task<> ensureImageModelLoaded() = 0;
    virtual QCoro::Task<> ensureTextModelLoaded() = 0;
    virtual QCoro::Task<> ensureModelsLoaded() = 0;
    // Batch work that gives way throws inference::InferenceInterrupted.
    virtual QCoro::Task<std::vector<float>> embedImage(QImage image, ModelComputation computation) = 0;
    virtual QCoro::Task<TileVectors> embedImageTiles(QImage image, ModelComputation computation) = 0;
    virtual QCoro::Task<std::vector<float>> embedText(QString text) = 0;
    virtual void releaseImageModel() = 0;
    virtual void releaseAllModels() = 0;
};

// Runs the SigLIP 2 image and text encoders (our own ggml graphs over GGUF packages).
class SigLIP2EmbeddingProcessor : public SigLIP2EmbeddingProcessing {
public:
    static constexpr int defaultImageSize = 256;
    static constexpr int defaultEmbeddingDimension = 768;
    static constexpr int defaultTextLength = 64;

    struct Configuration {
        std::optional<QString> imageModelURL; // a model package folder, or a ".gguf" file
        std::optional<QString> textModelURL;
        QString imageModelName = QStringLiteral("SigLIP2ImageEncoder");
        QString textModelName = QStringLiteral("SigLIP2TextEncoder");
        std::optional<QString> siglipTokenizerDirectoryURL;
        int threads = 0; // each encoder's thread pool; 0: every core (inference::cpuThreadCount)
    };

    // How an encoder file is turned into a runnable model (replaceable so tests can hold a load open).
    struct Loaders {
        std::function<std::shared_ptr<inference::SigLIP2VisionModel>(const QString& file, int threads)> image;
        std::function<std::shared_ptr<inference::SigLIP2TextModel>(const QString& file, int threads)> text;
    };

    explicit SigLIP2EmbeddingProcessor(Configuration configuration, Loaders loaders = {});
    ~SigLIP2EmbeddingProcessor() override;

    bool isImageModelLoaded() const override { return m_imageSlot.isLoaded(); }
    bool isTextModelLoaded() const override { return m_textSlot.isLoaded(); }
    ProcessorModelLoadState imageModelState() const { return m_imageSlot.state(); }
    ProcessorModelLoadState textModelState() const { return m_textSlot.state(); }

    // Load the encoder, or join the load already running; throw its error.
    QCoro::Task<> ensureImageModelLoaded() override;
    QCoro::Task<> ensureTextModelLoaded() override;
    QCoro::Task<> ensureModelsLoaded() override;
    // Never throw: false and one error line on failure.
    QCoro::Task<bool> loadImageModel();
    QCoro::Task<bool> loadTextModel();
    QCoro::Task<bool> loadModels();

    void releaseImageModel() override;
    void releaseTextModel();
    void releaseAllModels() override;

    // The GGUF file of a package (or the file itself), validated once per process and remembered.
    QString resolvedModelFile(const QString& modelURL);

    QCoro::Task<std::vector<float>> embedImage(QImage image, ModelComputation computation) override;
    // One vector per tile ("t0", "t1", ...), all tiles through one graph evaluation.
    QCoro::Task<TileVectors> embedImageTiles(QImage image, ModelComputation computation) override;
    QCoro::Task<std::vector<float>> embedText(QString text) override;

    // The image scaled to cover side x side and centred (the overhang cut equally), as packed RGB.
    static std::vector<uint8_t> preprocessImage(const QImage& image, int side);

    std::optional<int> loadedImageSize() const { return m_loadedImageSize; }
    std::optional<int> loadedImageEmbeddingDimension() const { return m_loadedImageDimension; }
    std::optional<int> loadedTextEmbeddingDimension() const { return m_loadedTextDimension; }

private:
    struct ImageModel;
    struct TextModel;
    QCoro::Task<std::shared_ptr<ImageModel>> loadedImage();
    QCoro::Task<std::shared_ptr<TextModel>> loadedText();
    QCoro::Task<std::vector<std::vector<float>>> runImages(std::vector<QImage> images, ModelComputation computation);

    Configuration m_configuration;
    Loaders m_loaders;
    QHash<QString, QString> m_resolvedModelFiles;

    ModelSlot<ImageModel> m_imageSlot;

    ModelSlot<TextModel> m_textSlot;

    std::optional<int> m_loadedImageSize, m_loadedImageDimension, m_loadedTextDimension;
};

} // namespace glimmerdeck
