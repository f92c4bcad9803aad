#include "ModelFixtures.h"

#include "engines/inference/GgufWriter.h"
#include "engines/inference/SentencePieceBpeTokenizer.h"
#include "engines/inference/TinyGguf.h"
#include "kit/ModelPackageValidator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace glimmerdeck::test {

qint64 writeTinyGguf(const QString& path, const std::string& name) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    inference::GgufWriter writer;
    writer.setString("general.architecture", "tiny");
    writer.setString("general.name", name);
    writer.addTensor("w", {8}, std::vector<float>(8, 0.5f));
    writer.write(QFile::encodeName(path).toStdString());
    return QFileInfo(path).size();
}

void writeSigLIP2Folder(const QString& folder) {
    const QString weights = folder + QStringLiteral("/.weights.gguf");
    writeTinyGguf(weights);
    ModelPackageValidator::writePackage(folder + QStringLiteral("/SigLIP2ImageEncoder.package"), weights);
    ModelPackageValidator::writePackage(folder + QStringLiteral("/SigLIP2TextEncoder.package"), weights);
    QFile::remove(weights);
    QDir().mkpath(folder + QStringLiteral("/Tokenizer"));
    inference::SentencePieceBpeTokenizer::write(QFile::encodeName(folder + QStringLiteral("/Tokenizer/tokenizer.gguf")).toStdString(),
                                                inference::tinySentencePieceVocabulary());
}

qint64 writeTextModelFolder(const QString& folder) { return writeTinyGguf(folder + QStringLiteral("/model.gguf")); }

} // namespace glimmerdeck::test

namespace glimmerdeck::models {
void PrintTo(const ModelState& state, std::ostream* out) {
    static const char* kinds[] = {"idle", "loading", "ready", "failed"};
    *out << kinds[static_cast<int>(state.kind())] << '(' << state.progress() << ", "
         << (state.readiness() == Readiness::ready ? "ready" : "pending");
    if (const auto text = state.text()) *out << ", \"" << text->toStdString() << '"';
    *out << ')';
}
} // namespace glimmerdeck::models
