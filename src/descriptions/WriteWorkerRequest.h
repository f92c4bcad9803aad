#pragma once

#include "core/CancellationToken.h"
#include "descriptions/LowOCRVisualModelArtifactPaths.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace glimmerdeck::descriptions {

// One prepared screenshot as the worker request needs it.
struct VisualWorkerImage {
    QString assetId;
    QByteArray jpeg;
};

// What the app asks of the worker for every batch.
namespace VisualWorkerRequestValues {
inline constexpr auto systemPrompt =
    "Create one concrete retrieval sentence naming the depicted subjects, objects, setting, and action. Focus on "
    "visually distinctive details that would help someone find this item later. Begin directly with the depicted "
    "content and use plain natural language.";
inline constexpr auto itemPrompt =
    "Write one concrete retrieval sentence about the depicted subjects, objects, setting, and action.";
inline constexpr qint32 maximumOutputTokens = 64;
inline constexpr qint32 modelInputMaxLongSide = 512;
inline constexpr float generationTemperature = 0.1f;
} // namespace VisualWorkerRequestValues

// Writes each image atomically as "<new UUID>.jpg" into the existing folder `workspacePath`, then the
// request naming them in the given order as "request.json" (atomically too), with this process's id
// as the parent; returns the request file's absolute path. `token` is checked before every image,
// so a cancelled token throws CancellationError before anything is written. A failed write throws
// VisualWorkerWorkspaceError at once; files already written stay for the workspace's removal.
QString writeWorkerRequest(const QList<VisualWorkerImage>& images, const LowOCRVisualModelArtifactPaths& artifacts,
                           const QString& workspacePath, const CancellationToken& token);

} // namespace glimmerdeck::descriptions
