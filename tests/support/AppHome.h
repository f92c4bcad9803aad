#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

#include <string>
#include <utility>
#include <vector>

namespace glimmerdeck::test {

// One screenshot of an AppHome: its file and the text drawn on it.
struct HomeScreenshot {
    QString fileName; // as the desktop names a screenshot: "Screenshot from 2026-12-01 10-00-00.png"
    QDateTime takenAt; // the file's modification time: yesterday from 10:00, a minute apart
    QString path;
    QStringList words; // every word drawn, in drawing order
    QString phrase;    // words no other screenshot of the home shows (none on busy screens)
};

// A home folder for the real app, made under `folder` (which holds the password files of the home too):
// the XDG folders below it; "Pictures/Screenshots" with generated screenshots of real text; a Desktop,
// empty unless asked; the settings a finished first-run set-up and a trusted assistant client leave (or
// a brand-new user's), with the model hub's address on a loopback port that refuses; and small generated
// models where the app looks for its text-embedding and SigLIP 2 models. The app started in
// environment() knows no other home, no window system and no message bus.
//
// No test framework (the benchmarks use it too): a home that cannot be made throws std::runtime_error.
class AppHome {
public:
    struct Options {
        int screenshotCount = 36;
        // Few lines of text, quick to recognise; busy screens are full 1920×1080 screen-like images.
        QSize screenshotSize{960, 540};
        bool busyScreens = false;
        // Screenshots of the same kind on the Desktop, after those of the screenshots folder.
        int desktopScreenshotCount = 0;
    // The Desktop is switched on as a source, as the set-up leaves it when the person chose it.
    bool desktopWatched = false;
        // Folders below the home, made empty and saved as the user's watched folders.
        QStringList watchedFolders{};
        // The app writes its support log at debug level: supportLog() reads it.
        bool debugLog = false;
        // The models are installed as the app would have them; without, the app starts with none.
        bool installModels = true;
        // The model hub the app downloads from; a refusing loopback port when none.
        std::optional<QString> modelHubOrigin{};
        // The local model manifest the app reads its models' pins from (PublishedModels makes one).
        std::optional<QByteArray> modelManifest{};
        // A brand-new user's settings: set-up not finished, no source switched on, no trusted client; only
        // the model hub's address. The watched folders above are still made, but not saved.
        bool firstRun = false;
        // An empty "~/.codex/config.toml", as an assistant client installed on the machine leaves.
        bool codexConfiguration = false;
        // The app logs its launch phases (GLIMMERDECK_LAUNCH_TIMING).
        bool launchTiming = false;
        // The app's windows go to the X display of this process's DISPLAY, when it has one.
        bool onDisplay = false;
        // The session bus the app talks to (a private daemon's address); one that does not exist without.
        std::optional<QString> sessionBusAddress{};
    };

    // The client name the settings trust, so its connections are approved without a prompt.
    static inline const QString trustedClientName = QStringLiteral("glimmerdeck-e2e-client");

    // Records the text-embedding model at `modelFile` in the local model manifest of `dataFolder`, as
    // tools/convert-models does for a model it installs: the app then takes it in place of the
    // publisher's file.
    static void recordInstalledTextModel(const QString& dataFolder, const QString& modelFile);

    AppHome(QString folder, Options options);

    QString folder() const { return m_folder; }
    QString home() const { return m_folder + QStringLiteral("/home"); }
    QString screenshotsFolder() const { return home() + QStringLiteral("/Pictures/Screenshots"); }
    QString desktopFolder() const { return home() + QStringLiteral("/Desktop"); }
    QString codexConfigurationFile() const { return home() + QStringLiteral("/.codex/config.toml"); }
    QString dataFolder() const { return home() + QStringLiteral("/.local/share/Glimmerdeck"); }
    QString cacheDatabase() const { return dataFolder() + QStringLiteral("/screenshot_cache.sqlite"); }
    QString vectorStoreFolder() const { return dataFolder() + QStringLiteral("/chroma_data"); }
    QString settingsFile() const { return home() + QStringLiteral("/.config/qvx/Glimmerdeck.ini"); }
    // Where the app publishes its assistant server's port and the bridge looks for it.
    QString endpointFile() const;
    // The screenshots folder's, then the Desktop's.
    const std::vector<HomeScreenshot>& screenshots() const { return m_screenshots; }
    // The support log files' lines so far, oldest file first; empty without a log.
    QStringList supportLog() const;

    // The calling process's environment with HOME, the XDG folders and the password database pointing
    // into the home, the offscreen platform, the session bus asked for (else one that does not exist) and a
    // system bus that does not exist.
    QProcessEnvironment environment() const;

private:
    void makeFolders();
    void writeScreenshots(const Options& options);
    void writeSettings(const Options& options);
    void writeModels();
    void writeModelManifest(const QByteArray& manifest);

    QString m_folder;
    bool m_debugLog = false;
    bool m_launchTiming = false;
    bool m_onDisplay = false;
    std::optional<QString> m_sessionBusAddress;
    std::vector<HomeScreenshot> m_screenshots;
    std::vector<std::pair<std::string, std::string>> m_passwdVariables;
};

} // namespace glimmerdeck::test
