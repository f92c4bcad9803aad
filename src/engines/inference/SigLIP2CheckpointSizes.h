#pragma once

#include <cstdint>

namespace glimmerdeck::inference {

class CheckpointConfig;
class SafetensorsFile;

// The dimensions of a published SigLIP 2 checkpoint's two towers. The publisher's config.json states
// only what differs from the architecture's defaults, so a size it leaves out is read from the
// tensors' shapes: the hidden size and patch from the patch embedding (a Conv2d weight [hidden, 3,
// patch, patch]) or the token embedding, the feed-forward width from the first MLP, the layer count
// from the layer indices present, positions from the position embeddings, the vocabulary from the
// token embedding, the text output from its head. What no shape tells takes the default: 12
// attention heads per tower, layer-norm epsilon 1e-6. A size the config states must agree with the
// shapes. Every fault throws ModelConversionError.
struct SigLIP2CheckpointSizes {
    static constexpr uint32_t defaultHeads = 12;
    static constexpr double defaultLayerNormEpsilon = 1e-6;

    struct Vision {
        int64_t width, feedForward, layers, heads, patchSize, imageSize;
        float layerNormEpsilon;
    };
    struct Text {
        int64_t width, feedForward, layers, heads, contextLength, vocabulary, outputs;
        float layerNormEpsilon;
    };

    Vision vision;
    Text text;

    // `config` is the whole config.json; it must hold "vision_config" and "text_config".
    static SigLIP2CheckpointSizes read(const SafetensorsFile& weights, const CheckpointConfig& config);
};

} // namespace glimmerdeck::inference
