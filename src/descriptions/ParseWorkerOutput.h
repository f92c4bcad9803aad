#pragma once

#include "core/LowOCRVisualWorkerResponse.h"

#include <QByteArray>

#include <optional>

namespace glimmerdeck::descriptions {

// The reply in the worker's standard output: the last line that starts with the reply prefix, its
// rest strict Base64 of the reply's JSON. Nothing when the output is larger than 1 MiB, is not UTF-8,
// holds no such line, or that line does not decode (earlier prefixed lines are not tried).
std::optional<LowOCRVisualWorkerResponse> parseWorkerOutput(const QByteArray& output);

} // namespace glimmerdeck::descriptions
