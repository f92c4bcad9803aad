#pragma once

#include <QString>

#include <string>

namespace glimmerdeck::test {

// A small but complete GGUF file at `path` (folders made); answers its size. A longer name gives a
// larger file.
qint64 writeTinyGguf(const QString& path, const std::string& name = "tiny");
// A complete SigLIP 2 folder: both encoder packages and "Tokenizer/tokenizer.gguf".
void writeSigLIP2Folder(const QString& folder);
// A text-embedding model folder holding a tiny "model.gguf"; answers the file's size.
qint64 writeTextModelFolder(const QString& folder);

} // namespace glimmerdeck::test

#include "models/ModelState.h"

#include <ostream>

namespace glimmerdeck::models {
// Readable failures: "loading(0.5, pending, "error")".
void PrintTo(const ModelState& state, std::ostream* out);
} // namespace glimmerdeck::models
