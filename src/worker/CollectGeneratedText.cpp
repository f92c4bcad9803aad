/*
 * Folds a stream of responses into one string, keeping the text and a failure flag in locals that
 * the handler captures by reference. Those references stay valid because the stream returns only
 * once it has ended.
 */
#include "worker/CollectGeneratedText.h"

#include "worker/WorkerError.h"

namespace glimmerdeck::worker {

using inference::VisualGenerationResponse;
using inference::VisualMessageContent;

QString collectGeneratedText(const VisualResponseStream& stream) {
    QString text;
    bool failed = false;
    stream([&](const VisualGenerationResponse& response) {
        // The stream cannot be left early from inside its handler; what follows an error is ignored.
        if (failed) return;
        switch (response.kind) {
        case VisualGenerationResponse::Kind::chunk:
            text += response.text;
            break;
        case VisualGenerationResponse::Kind::complete:
            // Text already gathered wins: after the chunks "a" and "b", a complete message "ab"
            // leaves "ab", not "abab".
            if (!text.isEmpty()) break;
            for (const VisualMessageContent& content : response.message) {
                if (content.kind == VisualMessageContent::Kind::text) text += content.text;
            }
            break;
        case VisualGenerationResponse::Kind::error:
            failed = true;
            break;
        case VisualGenerationResponse::Kind::reasoningChunk:
            break;
        }
    });
    // Thrown after the stream has returned, so this exception never unwinds through the stream's
    // own code.
    if (failed) throw WorkerError(WorkerError::Case::generationStream);
    return text;
}

} // namespace glimmerdeck::worker
