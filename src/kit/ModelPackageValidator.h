#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace glimmerdeck {

// Checks a model package folder against its "Manifest.json": every listed item exists under "Data",
// and weight items hold a non-empty regular file (the GGUF). Only reads the file system.
struct ModelPackageValidator {
    // Problem texts, unique and sorted; empty when the package is valid. Never throws.
    static QStringList validate(const QString& packagePath);
    static bool isValid(const QString& packagePath) { return validate(packagePath).isEmpty(); }
    // The GGUF file of a valid package's weight item (the first by name), if there is one.
    static std::optional<QString> weightsLocation(const QString& packagePath);
    // Writes a package around `ggufFile` (copied to "Data/weights/model.gguf"); false on failure.
    static bool writePackage(const QString& packagePath, const QString& ggufFile);
};

} // namespace glimmerdeck
