#pragma once

#include "assistant/ClientConfigurationFormat.h"
#include "assistant/ConfigurationPrompts.h"
#include "core/GlimmerdeckError.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck {
class Settings;
}

namespace glimmerdeck::assistant {

// The save panel of a new configuration was cancelled.
class NoConfigurationLocationError : public GlimmerdeckError {
public:
    NoConfigurationLocationError();
};

// A file found at the place to write could not be read or parsed at the moment of writing; it was
// reported in the loading-error alert and left as it was. `cause` is the read's or the format's error.
class UnloadableConfigurationError : public GlimmerdeckError {
public:
    explicit UnloadableConfigurationError(std::exception_ptr cause);
    const std::exception_ptr& cause() const noexcept { return m_cause; }

private:
    std::exception_ptr m_cause;
};

// The interactive addition of this app's server to an assistant client's configuration file: load
// the user's file without losing anything in it, ask, merge, write it back, and fall back to a file
// the user picks when the expected one cannot be used. Every question goes through the prompts; every
// error ends in an alert or the access grant and is logged, none reaches the caller.
//
// The file loaded is the only one written: a bookmarked file that exists but cannot be loaded stops
// the flow as an unloadable default file does, and a failed write to the loaded file stops it too,
// rather than putting one file's content in another. A fresh configuration (no file found) goes to the
// bookmarked path when nothing has appeared there since, else to the default path when it can be
// made there (no sandbox stands between this app and the client's folder), else to the location chosen
// in the save panel. Wherever it goes, a file there at the moment of writing is read and merged, never
// replaced; one that cannot be read or parsed then is reported and left as it is. The set-up question
// names the file that will change.
//
// Main thread. Runs do not overlap (the install services see to it); a granted access starts a new run
// inside the old one.
class ClientConfigurationFlow {
public:
    struct Dependencies {
        // Holds the bookmark of the file in use.
        std::shared_ptr<Settings> settings;
        QString defaultConfigPath;
        // Installs or refreshes the launcher and returns its path; throws what stops the flow.
        std::function<QString()> installLauncher;
    };

    // Where loaded bytes came from.
    enum class Source { none, bookmarkedFile, defaultFile };

    struct Loaded {
        // The file's bytes, which passed the format's check; empty for none.
        QByteArray bytes;
        QString launcherPath;
        Source source = Source::none;
        // The file of `source`; empty for none.
        QString sourcePath;
    };

    ClientConfigurationFlow(ClientConfigurationFormat format, Dependencies dependencies);

    // The whole flow; returns when it ended, successfully or not.
    QCoro::Task<> configure(ConfigurationPrompts& prompts);
    // Throws what stops the flow; an unloadable file has been reported in an alert first.
    QCoro::Task<Loaded> loadConfiguration(ConfigurationPrompts& prompts);
    // Merges the entry and writes the file back where it came from (or to the chosen location).
    QCoro::Task<> writeConfiguration(Loaded loaded, ConfigurationPrompts& prompts);
    // The file a write of `loaded` changes, before any save panel: its source, else the bookmarked
    // path, else the default path (which the save panel proposes).
    QString targetPath(const Loaded& loaded) const;

    QCoro::Task<> requestAccess(ConfigurationPrompts& prompts, QString deniedPath);
    QCoro::Task<> chooseConfigurationFile(ConfigurationPrompts& prompts);

private:
    // The flow without its error handling: throws what configure() reports.
    QCoro::Task<> loadAskAndWrite(ConfigurationPrompts& prompts);
    QCoro::Task<> reportError(ConfigurationPrompts& prompts, std::exception_ptr error);
    // Merges the entry into what `path` holds now (nothing when there is no file) and writes it
    // atomically. Throws UnloadableConfigurationError after the alert, or the write's error.
    QCoro::Task<> writeMerged(ConfigurationPrompts& prompts, QString path, QString launcherPath);
    // writeMerged, then the bookmark; false after a failed write (logged with `failureMessage`), for the
    // save panel to offer another place. An unloadable file still stops the flow.
    QCoro::Task<bool> writeMergedOrFallBack(ConfigurationPrompts& prompts, QString path, QString launcherPath,
                                            QString failureMessage);
    // The file can be read and written, or created with the folders it needs.
    static bool canCreateOrUpdate(const QString& path);
    QCoro::Task<> reportUnloadable(ConfigurationPrompts& prompts, QString path);
    // Why the file at `path` is not this client's configuration: another name, or bytes that do not
    // read as the format or cannot take the entry. None for the client's file.
    std::optional<QString> refusalOf(const QString& path) const;
    std::optional<QString> bookmarkedPath() const;
    // The checked bytes of an existing file; throws the read or the format's error.
    QByteArray loadedBytes(const QString& path) const;
    void saveBookmark(const QString& path) const;
    ConfigurationPrompts::FilePanel panel(QString message, QString prompt) const;

    ClientConfigurationFormat m_format;
    Dependencies m_dependencies;
};

} // namespace glimmerdeck::assistant
