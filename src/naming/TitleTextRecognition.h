#pragma once

#include "core/CancellationToken.h"
#include "platform/textrecognition/TextRecognizer.h"

#include <QImage>
#include <QList>

namespace glimmerdeck::naming {

// The lines of a screenshot that a title is made from, in the recogniser's order, each with its
// text and pixel box. A first, accurate pass; only when it fails or finds no text, a second pass in
// sparse-text mode, which finds scattered labels that the layout analysis drops. Lines without text
// are left out. Never fails: no text is an empty list, as is a cancellation. Synchronous and
// CPU-heavy: call it on a worker thread.
QList<TextObservation> recognizeTitleText(const QImage& image, TextRecognizer& recognizer,
                                          const CancellationToken& token);

} // namespace glimmerdeck::naming
