#pragma once

#include "engines/inference/VisualLanguageModel.h"

#include <QString>

#include <functional>

namespace glimmerdeck::worker {

// One generation's responses: calling it with a handler hands each response to it in order and
// returns once the stream has ended.
using VisualResponseStream =
    std::function<void(const std::function<void(const inference::VisualGenerationResponse&)>&)>;

// The text of one generation. Chunks are appended in order; a complete message counts only when
// nothing was gathered before it (then its text contents, joined, become the text); reasoning is
// never part of it. An error response throws WorkerError (generationStream) and drops what was
// gathered. A stream with nothing in it gives the empty text.
QString collectGeneratedText(const VisualResponseStream& stream);

} // namespace glimmerdeck::worker
