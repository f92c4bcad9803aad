/*
 * Builds a private home folder in which a test can run the app apart from the user's own files,
 * and the process environment that points the app there. The constructor lays down folders, dated
 * screenshots and settings, and on request models, a manifest and an empty configuration file.
 * environment() must be given to the launched process, since the folders alone redirect nothing.
 * Afterwards endpointFile() and supportLog() find what the app left behind. A failed check in
 * require() throws, so a test does not go on with a half-built home.
 */
#include "support/AppHome.h"

#include "analysis/SigLIP2ModelSource.h"
#include "core/Settings.h"
#include "engines/mcp/MCPEndpointLocation.h"
#include "engines/inference/SentencePieceBpeTokenizer.h"
#include "engines/inference/TinyGguf.h"
#include "kit/ModelPackageValidator.h"
#include "kit/TextEmbeddingProcessor.h"
#include "models/ModelHub.h"
#include "models/ModelManifest.h"
#include "platform/folderwatch/FolderBookmark.h"
#include "support/PasswdHome.h"
#include "support/TextImageFixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace glimmerdeck::test {

namespace {

// Twelve by nine pairs: every screenshot of up to 108 gets a pair of ordinary words of its own.
const char* const kAdjectives[] = {"amber", "brisk",  "copper", "dusty", "eager", "frosty",
                                   "golden", "hollow", "ivory",  "jolly", "lunar", "misty"};
const char* const kNouns[] = {"falcon", "harbor", "lantern", "meadow", "orchard", "pebble", "quartz", "river", "saddle"};

void require(bool condition, const QString& what) {
    if (!condition) throw std::runtime_error(what.toStdString());
}

// mkpath() also makes missing parents and succeeds if the folder is already there, so steps may
// ask for the same folder twice.
void makeFolder(const QString& path) { require(QDir().mkpath(path), QStringLiteral("cannot make ") + path); }

// Replaces any earlier contents; a write that takes fewer bytes than given counts as a failure.
void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size(),
            QStringLiteral("cannot write ") + path);
}

} // namespace

AppHome::AppHome(QString folder, Options options)
    : m_folder(std::move(folder)), m_debugLog(options.debugLog), m_launchTiming(options.launchTiming),
      m_onDisplay(options.onDisplay), m_sessionBusAddress(options.sessionBusAddress) {
    // The limit is 12 x 9 = 108. At index 108 the noun index would be 108 / 12 = 9, one past the
    // end of the nouns.
    require(options.screenshotCount + options.desktopScreenshotCount <= int(std::size(kAdjectives) * std::size(kNouns)),
            QStringLiteral("too many screenshots"));
    // The folders come first because the later steps write into them.
    makeFolders();
    writeScreenshots(options);
    writeSettings(options);
    if (options.installModels) writeModels();
    // Comes after the models on purpose: writeModels() records its own manifest at the same path,
    // and a manifest given by the test must replace it.
    if (options.modelManifest) writeModelManifest(*options.modelManifest);
    if (options.codexConfiguration) {
        makeFolder(home() + QStringLiteral("/.codex"));
        writeText(codexConfigurationFile(), QByteArray());
    }
    m_passwdVariables = passwdHomeVariables(home().toStdString(), m_folder.toStdString());
}

void AppHome::makeFolders() {
    for (const char* sub : {"/.local/share", "/.local/state", "/.cache", "/.config", "/Desktop", "/Pictures/Screenshots"})
        makeFolder(home() + QLatin1String(sub));
    makeFolder(m_folder + QStringLiteral("/run"));
    // The runtime directory has to be accessible to its owner alone; the XDG rules demand it, and
    // Qt checks it.
    QFile::setPermissions(m_folder + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Qt looks up the Desktop and Pictures folders in this file, so they lead into this home
    // whatever the machine's language calls them.
    writeText(home() + QStringLiteral("/.config/user-dirs.dirs"),
              "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
    // The desktop's opener would start the machine's real browser for a link the app opens: it writes
    // its profile into the home and outlives the test. This one opens nothing.
    makeFolder(m_folder + QStringLiteral("/bin"));
    // environment() puts this folder first in PATH, so this script is found before the system's
    // xdg-open. Exit code 0 tells the caller that the link was opened.
    writeText(m_folder + QStringLiteral("/bin/xdg-open"), "#!/bin/sh\nexit 0\n");
    // A newly written file is not executable, and a search through PATH passes over such a file.
    QFile::setPermissions(m_folder + QStringLiteral("/bin/xdg-open"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void AppHome::writeScreenshots(const Options& options) {
    // Yesterday, a minute apart: in the past and within the first window of days the photo library loads.
    const QDateTime firstTaken(QDate::currentDate().addDays(-1), QTime(10, 0));
    // A fixed locale keeps the file names the same whatever the language of the machine.
    const QLocale posix(QStringLiteral("en_US_POSIX"));
    const int total = options.screenshotCount + options.desktopScreenshotCount;
    // One index runs over both folders, so times and names never repeat between them. With 3 and 2
    // screenshots, 0 to 2 go to the screenshots folder and 3 and 4 to the desktop.
    for (int i = 0; i < total; ++i) {
        HomeScreenshot screenshot;
        screenshot.takenAt = firstTaken.addSecs(60LL * i);
        screenshot.fileName = QStringLiteral("Screenshot from ") +
                              posix.toString(screenshot.takenAt, QStringLiteral("yyyy-MM-dd HH-mm-ss")) + QStringLiteral(".png");
        screenshot.path = (i < options.screenshotCount ? screenshotsFolder() : desktopFolder()) + QLatin1Char('/') +
                          screenshot.fileName;
        fixtures::TextImage drawn;
        // In this branch the phrase stays empty, so a test can only look for the drawn words.
        if (options.busyScreens) {
            drawn = fixtures::renderScreen(fixtures::ScreenKind(i % 3), options.screenshotSize, unsigned(i + 1));
        } else {
            // The adjective changes fastest. For i = 14, 14 % 12 = 2 and 14 / 12 = 1 give "copper
            // harbor checklist", with reference number 4100 + 7 x 14 = 4198.
            const QString adjective = QLatin1String(kAdjectives[std::size_t(i) % std::size(kAdjectives)]);
            const QString noun = QLatin1String(kNouns[std::size_t(i) / std::size(kAdjectives)]);
            screenshot.phrase = adjective + QLatin1Char(' ') + noun + QStringLiteral(" checklist");
            // Only the drawn title gets the capital letter; the stored phrase stays in lower case.
            QString title = screenshot.phrase;
            title[0] = title[0].toUpper();
            drawn = fixtures::renderLines({title, QStringLiteral("Reference number %1").arg(4100 + 7 * i),
                                           QStringLiteral("Prepared for the weekly planning review")},
                                          options.screenshotSize);
        }
        screenshot.words = drawn.words;
        // As the desktop's screenshot tool does: the moment it was taken, in the image itself.
        drawn.image.setText(QStringLiteral("Creation Time"), screenshot.takenAt.toString(Qt::ISODate));
        require(drawn.image.save(screenshot.path, "PNG"), QStringLiteral("cannot write ") + screenshot.path);
        // The date is set after saving, because writing the image sets it to the present. Opening
        // for reading and writing does not truncate the file, so the image is kept.
        QFile file(screenshot.path);
        require(file.open(QIODevice::ReadWrite) && file.setFileTime(screenshot.takenAt, QFileDevice::FileModificationTime),
                QStringLiteral("cannot date ") + screenshot.path);
        m_screenshots.push_back(std::move(screenshot));
    }
}

void AppHome::writeSettings(const Options& options) {
    Settings settings(settingsFile());
    QList<QByteArray> bookmarks;
    // The folders are made in every case, but on a first run their bookmarks are not stored.
    for (const QString& folder : options.watchedFolders) {
        makeFolder(home() + QLatin1Char('/') + folder);
        bookmarks.append(platform::FolderBookmark::scoped(home() + QLatin1Char('/') + folder).encode());
    }
    // A first run leaves these keys out altogether, so the app finds no finished onboarding, no
    // watched folders and no trusted client.
    if (!options.firstRun) {
        if (!bookmarks.isEmpty()) settings.setDataList(QStringLiteral("SavedFolderBookmarks"), bookmarks);
        settings.setBool(QStringLiteral("hasCompletedOnboarding"), true);
        settings.setBool(QStringLiteral("assistantServerEnabled"), true);
        settings.setBool(QStringLiteral("PhotosLibraryEnabled"), true);
        if (options.desktopWatched) {
            settings.setData(QStringLiteral("DesktopFolderBookmark"), platform::FolderBookmark::scoped(desktopFolder()).encode());
            settings.setString(QStringLiteral("DesktopFolderPath"), desktopFolder());
        }
        // Stored as JSON text: an array with the one client name.
        const std::string trusted = nlohmann::json::array({trustedClientName.toStdString()}).dump();
        settings.setData(QStringLiteral("trustedClients"), QByteArray::fromStdString(trusted));
    }
    // The models come from the public model hub by default: here from a loopback port that refuses,
    // so the app never leaves the machine. A test that serves models sets its own hub.
    settings.setString(models::ModelHub::originSettingKey, options.modelHubOrigin.value_or(QStringLiteral("http://127.0.0.1:9")));
    // Written out before the check, since the app is a separate process and sees only what is in
    // the file.
    settings.sync();
    require(QFile::exists(settingsFile()), QStringLiteral("cannot write ") + settingsFile());
}

void AppHome::writeModels() {
    const QString models = dataFolder() + QStringLiteral("/Models");
    const QString textModel = models + QLatin1Char('/') + TextEmbeddingProcessor::ModelContract::folderName();
    makeFolder(textModel);
    inference::writeQwen3EmbeddingModel((textModel + QStringLiteral("/model.gguf")).toStdString(),
                                        inference::Qwen3EmbeddingShape::fullWidth(), 7);

    const QString siglip = models + QStringLiteral("/SigLIP2");
    makeFolder(siglip + QStringLiteral("/Tokenizer"));
    // These two files are only the input for the packages, so they are written beside the home and
    // not in the app's data folder.
    const QString vision = m_folder + QStringLiteral("/siglip2-vision.gguf");
    const QString text = m_folder + QStringLiteral("/siglip2-text.gguf");
    inference::writeSigLIP2VisionModel(vision.toStdString(), inference::SigLIP2VisionShape::tiny(), 3);
    inference::writeSigLIP2TextModel(text.toStdString(), inference::SigLIP2TextShape::tiny(), 4);
    // The second package is written only if the first succeeded; either failure ends the set-up.
    require(ModelPackageValidator::writePackage(siglip + QLatin1Char('/') + QLatin1String(SigLIP2ModelSource::imageEncoderPackage), vision) &&
                ModelPackageValidator::writePackage(siglip + QLatin1Char('/') + QLatin1String(SigLIP2ModelSource::textEncoderPackage), text),
            QStringLiteral("cannot package the SigLIP 2 models"));
    inference::SentencePieceBpeTokenizer::write((siglip + QStringLiteral("/Tokenizer/tokenizer.gguf")).toStdString(),
                                                inference::tinySentencePieceVocabulary());
    // Checks the finished folder with the app's own code, so an incomplete set of models is
    // reported here and not as a puzzling failure in the running app.
    require(SigLIP2ModelSource::artifactsIn(siglip).has_value(), QStringLiteral("the SigLIP 2 models are not complete"));
    // Must follow the writing of the model, because the size and hash are taken from the file on
    // disk.
    recordInstalledTextModel(dataFolder(), textModel + QStringLiteral("/model.gguf"));
    require(TextEmbeddingProcessor::isValidModelSnapshot(textModel), QStringLiteral("the text-embedding model is not complete"));
    // The app's folder is private, as the app makes it; the bridge trusts no endpoint in a folder others may write.
    QFile::setPermissions(dataFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void AppHome::writeModelManifest(const QByteArray& manifest) {
    // Needed when no models were installed, since nothing else has made this folder then.
    makeFolder(dataFolder() + QStringLiteral("/Models"));
    writeText(models::ModelManifest::localPath(dataFolder()), manifest);
    QFile::setPermissions(dataFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Writes a manifest that describes the model file as it is, replacing any manifest already there.
// The whole file is read into memory to hash it, and the path is fixed by the data folder, not by
// the model file.
void AppHome::recordInstalledTextModel(const QString& dataFolder, const QString& modelFile) {
    QFile model(modelFile);
    require(model.open(QIODevice::ReadOnly), QStringLiteral("cannot read ") + modelFile);
    const QByteArray bytes = model.readAll();
    // The explicit array() keeps the outer level a list with one file object in it; the inner
    // pairs of key and value become that object.
    const nlohmann::json files = nlohmann::json::array(
        {{{"name", "model.gguf"},
          {"size", bytes.size()},
          {"sha256", QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString()}}});
    QFile manifest(models::ModelManifest::localPath(dataFolder));
    require(manifest.open(QIODevice::WriteOnly), QStringLiteral("cannot write ") + manifest.fileName());
    manifest.write(QByteArray::fromStdString(nlohmann::json{{"models", {{"text-embedding", {{"files", files}}}}}}.dump()));
}

QString AppHome::endpointFile() const {
    return QString::fromStdString(mcp::MCPEndpointLocation::underHome(home().toStdString()).file());
}

QProcessEnvironment AppHome::environment() const {
    // Starts from the test's own environment, so that PATH, DISPLAY and the like carry over, and
    // then replaces what would lead back to the real home.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // keys() returns a list of its own, so removing entries during the loop does not disturb it.
    for (const QString& name : environment.keys())
        if (isPasswdHomeVariable(name.toStdString()) || name.startsWith(QLatin1String("XDG_"))) environment.remove(name);
    // Inserted only after the removal above, which would otherwise take them out again. HOME is
    // set afterwards and so has the last word.
    for (const auto& [name, value] : m_passwdVariables)
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    environment.insert(QStringLiteral("HOME"), home());
    // The old PATH is read and put behind the private folder, so other programs are still found.
    environment.insert(QStringLiteral("PATH"), m_folder + QStringLiteral("/bin:") + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home() + QStringLiteral("/.local/state"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder + QStringLiteral("/run"));
    // Asking for a display is not enough: with DISPLAY unset or empty the app runs offscreen
    // instead of failing to connect.
    const bool onDisplay = m_onDisplay && !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), onDisplay ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    if (m_launchTiming) environment.insert(QStringLiteral("GLIMMERDECK_LAUNCH_TIMING"), QStringLiteral("1"));
    // Removed first, so that logging depends on the option alone and not on what the calling shell
    // has set.
    environment.remove(QStringLiteral("GLIMMERDECK_LOG_ENABLED"));
    environment.remove(QStringLiteral("GLIMMERDECK_LOG_LEVEL"));
    if (m_debugLog) {
        environment.insert(QStringLiteral("GLIMMERDECK_LOG_ENABLED"), QStringLiteral("true"));
        environment.insert(QStringLiteral("GLIMMERDECK_LOG_LEVEL"), QStringLiteral("debug"));
    }
    // Without a given address the app is pointed at a socket path where this class creates
    // nothing, so it does not fall back to the session bus of the machine.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       m_sessionBusAddress.value_or(QStringLiteral("unix:path=") + m_folder + QStringLiteral("/no-session-bus")));
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_folder + QStringLiteral("/no-system-bus"));
    return environment;
}

// Joins the lines of the log files in the order of their names and drops empty lines. A missing
// folder gives an empty list, and a file that cannot be opened is passed over, so an empty result
// does not prove that the app logged nothing.
QStringList AppHome::supportLog() const {
    const QDir logs(home() + QStringLiteral("/.local/state/Glimmerdeck/Logs"));
    QStringList lines;
    for (const QString& name : logs.entryList({QStringLiteral("glimmerdeck-support-*.log")}, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return lines;
}

} // namespace glimmerdeck::test
