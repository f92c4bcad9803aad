#pragma once

#include "assistant/CodexDesktopConfiguration.h"
#include "assistant/ConfigurationPrompts.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>

namespace glimmerdeck::assistant::CodexDesktop {

// The interactive registration of this app's server in Codex's configuration: load the user's file,
// ask, merge the server table into its text and write it back, falling back to a file the user picks
// when the expected one cannot be used. Every question goes through the prompts; every error ends in
// an alert or the access grant and is logged, none reaches the caller.
//
// The file loaded is the only one written: a bookmarked file that exists but cannot be read or parsed
// stops the flow as an unloadable default file does, and a failed write to the loaded file stops it
// too, rather than putting one file's content in another. A file whose server table cannot be merged
// without harm (see mergedConfiguration) is not written. A fresh configuration (no file found) goes to
// the bookmarked path when there is one, else to the location chosen in the save panel. The set-up
// question names the file that will change.
//
// Main thread. Runs do not overlap (the install service sees to it); a granted access starts a new
// run inside the old one.
class ConfigurationFlow {
public:
    struct Dependencies {
        // Holds the bookmark of the file in use.
        std::shared_ptr<Settings> settings;
        QString defaultConfigPath = CodexDesktop::defaultConfigPath();
        // Installs or refreshes the launcher and returns its path; throws what stops the flow.
        std::function<QString()> installLauncher;
    };

    // Where a loaded text came from.
    enum class Source { none, bookmarkedFile, defaultFile };

    struct Loaded {
        QString text;
        QString launcherPath;
        Source source = Source::none;
        // The file of `source`; empty for none.
        QString sourcePath;
    };

    explicit ConfigurationFlow(Dependencies dependencies);

    // The whole flow; returns when it ended, successfully or not.
    QCoro::Task<> configure(ConfigurationPrompts& prompts);
    // Throws what stops the flow; an unloadable file has been reported in an alert first.
    QCoro::Task<Loaded> loadConfiguration(ConfigurationPrompts& prompts);
    // Merges the server table and writes the text back where it came from (or to the chosen location).
    QCoro::Task<> writeConfiguration(Loaded loaded, ConfigurationPrompts& prompts);
    // The file a write of `loaded` changes, before any save panel: its source, else the bookmarked
    // path, else the default path (which the save panel proposes).
    QString targetPath(const Loaded& loaded) const;

    QCoro::Task<> requestAccess(ConfigurationPrompts& prompts, QString deniedPath);
    QCoro::Task<> chooseConfigurationFile(ConfigurationPrompts& prompts);

private:
    QCoro::Task<> reportError(ConfigurationPrompts& prompts, std::exception_ptr error);
    std::optional<QString> bookmarkedPath() const;

    Dependencies m_dependencies;
};

} // namespace glimmerdeck::assistant::CodexDesktop
