/*
 * Turns the first grid page of a run into a JSON record and back, and decides whether a saved file
 * may be shown again. makeConfiguration reduces the launch scope to canonical paths and flags, so
 * that two runs can be compared for equality. encodedData and decode mirror each other key by key
 * and apply the same limits, one by throwing, the other by returning nothing. A decoded member is
 * only a claim about the past: fileAsset checks it against the configuration and then against the
 * disk before it yields an asset.
 */
#include "sources/StartupPresentationSnapshot.h"

#include "core/FileNameCodec.h"
#include "core/RecordJSON.h"
#include "library/CanonicalFileURL.h"
#include "library/SQLiteError.h"
#include "platform/fileattributes/FileAttributes.h"
#include "sources/DesktopScreenshotScanner.h"
#include "sources/StartupBrowsePreview.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include <unistd.h>

namespace glimmerdeck::sources {

namespace {

using Json = nlohmann::ordered_json;

// The path of a location's canonical URL, without a trailing "/" (the root aside).
QString canonicalPath(const QUrl& url) {
    // Both kinds of URL end without a trailing slash, so that one location gives one text however
    // it was written: "/pics/" and "/pics" must lead to equal configurations.
    if (url.isLocalFile()) return library::canonicalFilePath(url.toLocalFile());
    QString path = library::canonicalFileURL(url).path();
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// The scanner's own test comes first; the extension list only adds to what it accepts. The suffix
// is lowercased, so "IMG.HEIC" counts as "heic".
bool isImageFile(const QString& path) {
    if (DesktopScreenshotScanner::isSupportedImageFile(path, platform::FileKind::regular)) return true;
    static const QSet<QString> imageExtensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                               QStringLiteral("heic")};
    return imageExtensions.contains(QFileInfo(path).suffix().toLower());
}

// The value under `key`, which must be there with the type `has` accepts.
const Json& required(const Json& object, const char* key, bool (Json::*has)() const noexcept) {
    // A missing key throws from at(), a wrong type from the next line. Both are Json exceptions,
    // which decode turns into "no record". The result refers into `object` and must not outlive
    // it.
    const Json& value = object.at(key);
    if (!(value.*has)()) throw Json::type_error::create(302, std::string("unexpected type of ") + key, &value);
    return value;
}

// Absent when the key is missing or null; otherwise it must have the type `has` accepts.
const Json* optional(const Json& object, const char* key, bool (Json::*has)() const noexcept) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    if (!((*found).*has)()) throw Json::type_error::create(302, std::string("unexpected type of ") + key, &*found);
    return &*found;
}

// Paths go through RecordJSON's text encoding, which decodeConfiguration undoes. The keys are
// written in the order of these statements because the JSON type is an ordered one.
Json encodeConfiguration(const StartupPresentationSnapshot::Configuration& configuration) {
    Json roots = Json::array();
    for (const QString& root : configuration.roots) roots.push_back(RecordJSON::encodeText(root));
    Json json = Json::object();
    json["roots"] = std::move(roots);
    if (configuration.folder) json["folder"] = RecordJSON::encodeText(*configuration.folder);
    json["photosOnly"] = configuration.photosOnly;
    json["recent"] = configuration.recent;
    json["photosEnabled"] = configuration.photosEnabled;
    return json;
}

// An absent folder leaves the field empty, meaning no folder was selected. The three flags have no
// such default: a record without one of them is rejected as a whole.
StartupPresentationSnapshot::Configuration decodeConfiguration(const Json& json) {
    StartupPresentationSnapshot::Configuration configuration;
    for (const Json& root : required(json, "roots", &Json::is_array)) {
        if (!root.is_string()) throw Json::type_error::create(302, "a root is not a string", &root);
        configuration.roots << RecordJSON::decodeText(root);
    }
    if (const Json* folder = optional(json, "folder", &Json::is_string)) configuration.folder = RecordJSON::decodeText(*folder);
    configuration.photosOnly = required(json, "photosOnly", &Json::is_boolean).get<bool>();
    configuration.recent = required(json, "recent", &Json::is_boolean).get<bool>();
    configuration.photosEnabled = required(json, "photosEnabled", &Json::is_boolean).get<bool>();
    return configuration;
}

// Size and date are left out when unknown, rather than written as zero, so that decodeMember gives
// back an empty optional.
Json encodeMember(const StartupPresentationSnapshot::Member& member) {
    Json json = Json::object();
    json["id"] = RecordJSON::encodeText(member.id);
    json["photo"] = member.photo;
    if (member.size) json["size"] = static_cast<std::int64_t>(*member.size);
    if (member.modified) json["modified"] = RecordJSON::encodeDate(*member.modified);
    return json;
}

StartupPresentationSnapshot::Member decodeMember(const Json& json) {
    if (!json.is_object()) throw Json::type_error::create(302, "a member is not an object", &json);
    StartupPresentationSnapshot::Member member;
    member.id = RecordJSON::decodeText(required(json, "id", &Json::is_string));
    member.photo = required(json, "photo", &Json::is_boolean).get<bool>();
    if (const Json* size = optional(json, "size", &Json::is_number_integer)) member.size = size->get<std::int64_t>();
    // Any JSON number will do for the date, whole or fractional, whereas the size above must be an
    // integer.
    if (const Json* modified = optional(json, "modified", &Json::is_number)) {
        member.modified = RecordJSON::decodeDate(*modified);
    }
    return member;
}

} // namespace

// A source with a custom asset is a file and takes along the size and date that fileAsset compares
// later. Every other source is stored as a Photos item by its id alone.
StartupPresentationSnapshot::Member StartupPresentationSnapshot::Member::of(const library::ScreenshotSource& source) {
    if (const auto* file = source.customAsset()) return {file->id, false, file->fileSize, file->contentModificationDate};
    return {source.id(), true, std::nullopt, std::nullopt};
}

// The checks on the text of the id come before those that ask the file system about the file, and
// the first that fails ends the method with nothing.
std::optional<library::CustomAsset> StartupPresentationSnapshot::Member::fileAsset(const Configuration& configuration) const {
    if (photo || configuration.photosOnly) return std::nullopt;
    // The roots were made canonical when the configuration was built, so the prefix tests below
    // hold only for an id that is canonical too.
    if (library::canonicalFilePath(id) != id) return std::nullopt;
    // The added slash makes the match end at a path component: root "/a/pics" takes
    // "/a/pics/x.png" but not "/a/pics2/x.png". With no roots, no file passes.
    const bool inRoot = std::any_of(configuration.roots.cbegin(), configuration.roots.cend(),
                                    [this](const QString& root) { return id.startsWith(root + QLatin1Char('/')); });
    if (!inRoot) return std::nullopt;
    if (configuration.folder && !id.startsWith(*configuration.folder + QLatin1Char('/'))) return std::nullopt;
    const auto attributes = platform::readFileAttributes(id);
    if (!attributes || attributes->kind != platform::FileKind::regular) return std::nullopt;
    const bool readable = ::access(encodeFileName(id).constData(), R_OK) == 0;
    if (!readable || QFileInfo(id).fileName().startsWith(QLatin1Char('.')) || !isImageFile(id)) return std::nullopt;
    // A member saved without a size or a date cannot show that its file is unchanged, so it is
    // dropped before the comparison.
    if (!size || !modified) return std::nullopt;
    // The asset is built anew from the path, so the caller gets present values, which must equal
    // the saved ones. A file saved at 1000 bytes that now has 1200 is not returned.
    library::CustomAsset fresh(QUrl::fromLocalFile(id));
    if (fresh.fileSize != size || fresh.contentModificationDate != modified) return std::nullopt;
    return fresh;
}

StartupPresentationSnapshot::Configuration StartupPresentationSnapshot::makeConfiguration(
    const QList<QUrl>& savedFolders, const library::ViewMode& viewMode, const std::optional<QUrl>& selectedFolder,
    bool photosEnabled) {
    const StartupBrowsePreview::Scope scope = StartupBrowsePreview::makeScope(viewMode, selectedFolder);
    Configuration configuration;
    for (const QUrl& folder : savedFolders) configuration.roots << canonicalPath(folder);
    // Configurations compare their roots position by position; sorting keeps a mere reordering of
    // the saved folders from making the stored page unusable.
    std::sort(configuration.roots.begin(), configuration.roots.end());
    if (scope.folder) configuration.folder = canonicalPath(*scope.folder);
    configuration.photosOnly = scope.photosOnly;
    // Only the fact that there is a date limit is kept. The date itself moves with the clock, so
    // storing it would keep one run's configuration from equalling the next one's.
    configuration.recent = scope.earliestDate.has_value();
    configuration.photosEnabled = photosEnabled;
    return configuration;
}

// Exactly 48 members and exactly 65536 bytes still pass. The byte limit is tested on the finished
// text, since the length of the ids decides it as much as their number.
QByteArray StartupPresentationSnapshot::encodedData() const {
    if (members.size() > maxMembers) throw library::SQLiteError(library::SQLiteError::Code::encodingError);
    Json encodedMembers = Json::array();
    for (const Member& member : members) encodedMembers.push_back(encodeMember(member));
    Json json = Json::object();
    json["version"] = static_cast<std::int64_t>(version);
    json["configuration"] = encodeConfiguration(configuration);
    json["members"] = std::move(encodedMembers);
    const QByteArray data = QByteArray::fromStdString(RecordJSON::dump(json));
    if (data.size() > maxEncodedBytes) throw library::SQLiteError(library::SQLiteError::Code::encodingError);
    return data;
}

// The size is tested before parsing, so an oversized text costs no parsing work. The version is
// tested only after everything has been read, so a record of another version may also end in the
// handler below.
std::optional<StartupPresentationSnapshot> StartupPresentationSnapshot::decode(const QByteArray& data) {
    if (data.size() > maxEncodedBytes) return std::nullopt;
    StartupPresentationSnapshot snapshot;
    try {
        const Json json = Json::parse(data.constBegin(), data.constEnd());
        if (!json.is_object()) return std::nullopt;
        snapshot.version = required(json, "version", &Json::is_number_integer).get<std::int64_t>();
        snapshot.configuration = decodeConfiguration(required(json, "configuration", &Json::is_object));
        for (const Json& member : required(json, "members", &Json::is_array)) snapshot.members << decodeMember(member);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    if (snapshot.version != currentVersion || snapshot.members.size() > maxMembers) return std::nullopt;
    // The set drops repeats, so it is smaller than the list exactly when an id occurs twice: ids
    // a, b, a give 2 against 3, and the whole record is refused.
    QSet<QString> ids;
    for (const Member& member : std::as_const(snapshot.members)) ids.insert(member.id);
    if (ids.size() < snapshot.members.size()) return std::nullopt;
    return snapshot;
}

} // namespace glimmerdeck::sources
