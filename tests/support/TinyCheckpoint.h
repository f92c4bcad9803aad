#pragma once

#include "engines/inference/TinyGguf.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace glimmerdeck::test {

// Checkpoints in the layout the model hub publishes (safetensors weights, JSON configuration and
// tokenizer files) of the models the TinyGguf generators write, tiny or full-size: what the converter
// reads, and what a fake hub can serve. Deterministic: the same fields give the same bytes, on every
// machine.
// No test framework: a failure throws std::runtime_error.

// How model.safetensors stores its tensors (all of them in one dtype, as published checkpoints do).
enum class CheckpointDtype { f32, f16, bf16 };

// A checkpoint's files: name in its folder -> contents.
using CheckpointFiles = std::map<QString, QByteArray>;

// Writes `files` into `folder`, created when missing.
void writeCheckpointFiles(const CheckpointFiles& files, const QString& folder);

// One .safetensors file: 8-byte little-endian header length, the JSON header (with "__metadata__",
// padded with blanks to 8 bytes as the published writer does), the tensors in the order added.
class SafetensorsWriter {
public:
    explicit SafetensorsWriter(CheckpointDtype dtype = CheckpointDtype::f32) : m_dtype(dtype) {}
    // `shape` row-major as published; `values` in memory order, stored in the writer's dtype.
    void add(const std::string& name, std::vector<int64_t> shape, std::vector<float> values);
    // A tensor whose values are `parts` in turn (q, k and v packed in one, say), read when written:
    // memory that `owner` keeps, held as long as the writer.
    void addView(const std::string& name, std::vector<int64_t> shape, std::vector<std::span<const float>> parts,
                 std::shared_ptr<const void> owner);
    // Replaces one value of a tensor added before: a value the converter must refuse, say.
    void setValue(const std::string& name, int64_t index, float value);
    QByteArray bytes() const;
    // The same bytes streamed into `file` a run of values at a time, so that a checkpoint of
    // gigabytes is never built in memory.
    void write(const QString& file) const;

private:
    struct Tensor {
        std::string name;
        std::vector<int64_t> shape;
        std::vector<float> values;               // when not a view
        std::vector<std::span<const float>> parts; // a view's
    };
    void stream(const std::function<void(const char*, qint64)>& put) const;

    CheckpointDtype m_dtype;
    std::vector<Tensor> m_tensors;
    std::vector<std::shared_ptr<const void>> m_owners;
};

// The SigLIP 2 image and text encoders that writeSigLIP2VisionModel(vision, visionSeed) and
// writeSigLIP2TextModel(text, textSeed) generate in F32 (the shapes' matrixType is ignored), under
// the published names and shapes, with tinySentencePieceVocabulary(text.vocabularySize) as tokenizer:
// converting it gives those models back.
struct TinySigLIP2Checkpoint {
    inference::SigLIP2VisionShape vision = inference::SigLIP2VisionShape::tiny();
    inference::SigLIP2TextShape text = inference::SigLIP2TextShape::tiny();
    uint64_t visionSeed = 5;
    uint64_t textSeed = 6;
    CheckpointDtype dtype = CheckpointDtype::f32;
    // config.json as given (the publisher's own, which leaves most sizes out); empty: one that states
    // every size of the shapes above.
    QByteArray config;

    // The tensors of model.safetensors, to edit before bytes().
    SafetensorsWriter weights() const;
    // model.safetensors, config.json, preprocessor_config.json, tokenizer.json, tokenizer_config.json.
    CheckpointFiles files() const;
    // files() written into `folder`, model.safetensors streamed: at full size (some 1.5 GB in F32) the
    // weights are in memory once, as the generated models, not again as the file.
    void write(const QString& folder) const;

private:
    CheckpointFiles configurationAndTokenizer() const;
};

// The text-embedding model that writeQwen3EmbeddingModel(shape, seed) generates in F32 (matrixType
// ignored), with tinyByteLevelVocabulary(shape.vocabularySize) as tokenizer.
struct TinyTextEmbeddingCheckpoint {
    inference::Qwen3EmbeddingShape shape = inference::Qwen3EmbeddingShape::tiny();
    uint64_t seed = 8;
    CheckpointDtype dtype = CheckpointDtype::f32;

    SafetensorsWriter weights() const;
    // model.safetensors, config.json, tokenizer.json, tokenizer_config.json.
    CheckpointFiles files() const;
};

} // namespace glimmerdeck::test
