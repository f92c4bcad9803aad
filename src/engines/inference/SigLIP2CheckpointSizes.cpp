#include "engines/inference/SigLIP2CheckpointSizes.h"

#include "engines/inference/CheckpointConfig.h"
#include "engines/inference/ModelConversionError.h"
#include "engines/inference/SafetensorsFile.h"

#include <cmath>
#include <string>

namespace glimmerdeck::inference {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

// Blocks "<prefix>0.", "<prefix>1.", ... as long as they follow on from 0; at least the first.
int64_t layersPresent(const SafetensorsFile& weights, const std::string& prefix) {
    int64_t layers = 0;
    while (weights.contains(prefix + std::to_string(layers) + ".layer_norm1.weight")) ++layers;
    if (layers == 0) weights.tensor(prefix + "0.layer_norm1.weight"); // names what is missing
    return layers;
}

int64_t headsDividing(const CheckpointConfig& config, const std::string& section, int64_t width) {
    const int64_t heads = config.size("num_attention_heads", SigLIP2CheckpointSizes::defaultHeads);
    if (width % heads != 0)
        throw ModelConversionError(QStringLiteral("config.json: %1.num_attention_heads (%2) does not divide the hidden "
                                                  "size %3: the config must state the heads of this checkpoint.")
                                       .arg(text(section))
                                       .arg(heads)
                                       .arg(width));
    return heads;
}

SigLIP2CheckpointSizes::Vision visionSizes(const SafetensorsFile& weights, const CheckpointConfig& vc) {
    const std::string e = "vision_model.embeddings.";
    const auto patches = weights.tensor(e + "patch_embedding.weight");
    const auto& conv = patches.shapeOf(4);
    if (conv[1] != 3 || conv[2] != conv[3])
        throw ModelConversionError(
            QStringLiteral("Tensor %1 is no patch embedding of RGB squares: its shape is [%2, %3, %4, %5].")
                .arg(text(patches.name))
                .arg(conv[0])
                .arg(conv[1])
                .arg(conv[2])
                .arg(conv[3]));
    SigLIP2CheckpointSizes::Vision v{};
    v.width = vc.size("hidden_size", conv[0], patches.name);
    v.patchSize = vc.size("patch_size", conv[2], patches.name);
    const std::string layer = "vision_model.encoder.layers.";
    const auto up = weights.tensor(layer + "0.mlp.fc1.weight");
    v.feedForward = vc.size("intermediate_size", up.shapeOf(2)[0], up.name);
    v.layers = vc.size("num_hidden_layers", layersPresent(weights, layer), layer + "N");
    const auto positions = weights.tensor(e + "position_embedding.weight");
    const int64_t count = positions.shapeOf(2)[0];
    const auto side = static_cast<int64_t>(std::llround(std::sqrt(static_cast<double>(count))));
    if (side * side != count)
        throw ModelConversionError(QStringLiteral("Tensor %1 holds %2 positions, which make no square grid of patches.")
                                       .arg(text(positions.name))
                                       .arg(count));
    v.imageSize = vc.size("image_size", side * v.patchSize, positions.name);
    v.heads = headsDividing(vc, "vision_config", v.width);
    v.layerNormEpsilon = vc.number("layer_norm_eps", SigLIP2CheckpointSizes::defaultLayerNormEpsilon);
    return v;
}

SigLIP2CheckpointSizes::Text textSizes(const SafetensorsFile& weights, const CheckpointConfig& tc) {
    const std::string e = "text_model.embeddings.";
    const auto tokens = weights.tensor(e + "token_embedding.weight");
    const auto& vocabulary = tokens.shapeOf(2);
    SigLIP2CheckpointSizes::Text t{};
    t.width = tc.size("hidden_size", vocabulary[1], tokens.name);
    t.vocabulary = tc.size("vocab_size", vocabulary[0], tokens.name);
    const std::string layer = "text_model.encoder.layers.";
    const auto up = weights.tensor(layer + "0.mlp.fc1.weight");
    t.feedForward = tc.size("intermediate_size", up.shapeOf(2)[0], up.name);
    t.layers = tc.size("num_hidden_layers", layersPresent(weights, layer), layer + "N");
    const auto positions = weights.tensor(e + "position_embedding.weight");
    t.contextLength = tc.size("max_position_embeddings", positions.shapeOf(2)[0], positions.name);
    const auto head = weights.tensor("text_model.head.weight");
    t.outputs = tc.size("projection_size", head.shapeOf(2)[0], head.name);
    t.heads = headsDividing(tc, "text_config", t.width);
    t.layerNormEpsilon = tc.number("layer_norm_eps", SigLIP2CheckpointSizes::defaultLayerNormEpsilon);
    return t;
}

} // namespace

SigLIP2CheckpointSizes SigLIP2CheckpointSizes::read(const SafetensorsFile& weights, const CheckpointConfig& config) {
    return {visionSizes(weights, config.section("vision_config")), textSizes(weights, config.section("text_config"))};
}

} // namespace glimmerdeck::inference
