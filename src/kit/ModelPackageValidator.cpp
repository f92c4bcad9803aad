/*
 * Reads and writes model packages, in which a manifest lists items by their path under "Data".
 * Finding the weights starts with a full validation and then parses the manifest again, relying on
 * the checks just passed. Both passes split item paths and recognise weight items in the same way,
 * so a change to either rule affects validation and lookup together.
 */
#include "kit/ModelPackageValidator.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace glimmerdeck {

namespace {

// One match is enough: the name equals "weights" or the description contains it, both ignoring
// case, or the last path piece is exactly "weights". For "weights/model.gguf" the last piece is
// "model.gguf", so that item needs its name or description to match.
bool isWeightItem(const QJsonObject& entry, const QStringList& pieces) {
    if (entry.value(QStringLiteral("name")).toString().toLower() == QLatin1String("weights")) return true;
    if (entry.value(QStringLiteral("description")).toString().toLower().contains(QLatin1String("weights"))) return true;
    return !pieces.isEmpty() && pieces.last() == QLatin1String("weights");
}

// A folder passes with one non-empty file at any depth; an empty file or a tree of empty folders
// does not.
bool holdsNonEmptyRegularFile(const QString& location) {
    const QFileInfo info(location);
    if (!info.exists()) return false;
    if (!info.isDir()) return info.isFile() && info.size() > 0;
    QDirIterator it(location, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        if (entry.isFile() && entry.size() > 0) return true;
    }
    return false;
}

} // namespace

std::optional<QString> ModelPackageValidator::weightsLocation(const QString& packagePath) {
    if (!isValid(packagePath)) return std::nullopt;
    QFile manifest(QDir(packagePath).filePath(QStringLiteral("Manifest.json")));
    if (!manifest.open(QIODevice::ReadOnly)) return std::nullopt;
    // Needs no error check: if the manifest changed since validation and no longer parses, the
    // object is empty and the result is nullopt.
    const QJsonObject items =
        QJsonDocument::fromJson(manifest.readAll()).object().value(QStringLiteral("itemInfoEntries")).toObject();
    QStringList candidates;
    for (auto it = items.begin(); it != items.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QStringList pieces = entry.value(QStringLiteral("path")).toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!isWeightItem(entry, pieces)) continue;
        const QString location = QDir(packagePath).filePath(QStringLiteral("Data/") + pieces.join(QLatin1Char('/')));
        // A folder is searched only at its top level, while validation looks at any depth, so a
        // valid package can still yield no candidate.
        const QFileInfo info(location);
        if (info.isFile() && location.endsWith(QLatin1String(".gguf"))) candidates << location;
        else if (info.isDir())
            for (const auto& f : QDir(location).entryInfoList({QStringLiteral("*.gguf")}, QDir::Files, QDir::Name))
                if (f.size() > 0) candidates << f.absoluteFilePath();
    }
    candidates.sort();
    if (candidates.isEmpty()) return std::nullopt;
    return candidates.first();
}

QStringList ModelPackageValidator::validate(const QString& packagePath) {
    const QFileInfo package(packagePath);
    // With a trailing slash the file name is empty, but the list still has one element, so the
    // package counts as invalid.
    if (!package.exists() || !package.isDir()) return {package.fileName()};
    const QDir dir(packagePath);
    const QString manifestPath = dir.filePath(QStringLiteral("Manifest.json"));
    if (!QFileInfo::exists(manifestPath)) return {QStringLiteral("Manifest.json")};

    // One text stands for a manifest that cannot be opened, does not parse, is empty or lacks the
    // entries object.
    const QStringList unreadable{QStringLiteral("Manifest.json:itemInfoEntries")};
    QFile manifest(manifestPath);
    if (!manifest.open(QIODevice::ReadOnly)) return unreadable;
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(manifest.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject() || doc.object().isEmpty()) return unreadable;
    const auto entries = doc.object().value(QStringLiteral("itemInfoEntries"));
    // An entries object without items passes and gives no problems.
    if (!entries.isObject()) return unreadable;

    // The set sorts the texts and merges repeats, such as two items with the same missing path.
    std::set<QString> problems;
    const QString data = dir.filePath(QStringLiteral("Data"));
    const QJsonObject items = entries.toObject();
    for (auto it = items.begin(); it != items.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        if (!it.value().isObject() || entry.isEmpty() || !entry.value(QStringLiteral("path")).isString()) {
            problems.insert(QStringLiteral("Manifest.json:itemInfoEntries.path"));
            continue;
        }
        const QString path = entry.value(QStringLiteral("path")).toString();
        const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // An item must stay inside "Data": a ".." piece could point anywhere.
        if (pieces.contains(QStringLiteral(".."))) {
            problems.insert(path);
            continue;
        }
        // Rebuilt from the pieces, so a leading or doubled slash has no effect: "/weights//a"
        // becomes "Data/weights/a".
        QString location = data;
        for (const auto& piece : pieces) location += QLatin1Char('/') + piece;
        const QFileInfo info(location);
        if (!info.exists()) {
            problems.insert(path);
        } else if (isWeightItem(entry, pieces) && !holdsNonEmptyRegularFile(location)) {
            problems.insert(path + QStringLiteral("/*"));
        }
    }
    return QStringList(problems.begin(), problems.end());
}

bool ModelPackageValidator::writePackage(const QString& packagePath, const QString& ggufFile) {
    QDir dir(packagePath);
    if (!dir.mkpath(QStringLiteral("Data/weights"))) return false;
    const QString target = dir.filePath(QStringLiteral("Data/weights/model.gguf"));
    // QFile::copy does not overwrite, so an earlier model must go first. The result is ignored
    // because a missing file is fine and one that stays makes the copy fail.
    QFile::remove(target);
    if (!QFile::copy(ggufFile, target)) return false;
    QJsonObject weights{{QStringLiteral("path"), QStringLiteral("weights/model.gguf")},
                        {QStringLiteral("name"), QStringLiteral("weights")},
                        {QStringLiteral("description"), QStringLiteral("Model weights (GGUF)")}};
    QJsonObject manifest{{QStringLiteral("fileFormatVersion"), QStringLiteral("1.0.0")},
                         {QStringLiteral("itemInfoEntries"), QJsonObject{{QStringLiteral("weights"), weights}}}};
    // Written after the model, so in a new folder a failed copy leaves no manifest and the package
    // does not validate.
    QFile out(dir.filePath(QStringLiteral("Manifest.json")));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return out.write(QJsonDocument(manifest).toJson()) > 0;
}

} // namespace glimmerdeck
