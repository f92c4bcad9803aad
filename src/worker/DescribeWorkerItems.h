#pragma once

#include "core/LowOCRVisualWorkerRequest.h"
#include "core/LowOCRVisualWorkerResponse.h"
#include "engines/inference/VisualLanguageModel.h"

#include <QList>

namespace glimmerdeck::worker {

// One Result per item, in request order, each item described on its own after the one before.
QList<LowOCRVisualWorkerResponse::Result> describeWorkerItems(inference::VisualModelRunner& runner,
                                                              const LowOCRVisualWorkerRequest& request);

// One item through a fresh conversation with the request's system prompt: its text prompt, then its
// JPEG with the request's long-side limit. The generated text is the rawDescription exactly as it
// came (checking it is the app's work). An unreadable JPEG, an image the model cannot use or a failed
// generation gives a Result with that failure's description as error instead.
LowOCRVisualWorkerResponse::Result describeWorkerItem(inference::VisualModelRunner& runner,
                                                      const LowOCRVisualWorkerRequest& request,
                                                      const LowOCRVisualWorkerRequest::Item& item);

} // namespace glimmerdeck::worker
