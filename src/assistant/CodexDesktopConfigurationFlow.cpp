/*
 * Adds the Glimmerdeck entry to Codex's TOML file in three stages: configure() loads the current
 * text, asks for consent, then merges and writes. A Loaded value carries the text between the
 * stages together with the path it came from, so the write knows its origin. Exceptions from
 * loading or writing return to configure(), which hands them to reportError(); a denied read leads
 * from there through requestAccess() and chooseConfigurationFile() into another configure() run.
 * The bookmark in Settings is how a picked file reaches that run and later ones. The prompts are
 * held by reference across suspensions, so they must outlive the whole flow.
 */
#include "assistant/CodexDesktopConfigurationFlow.h"

#include "assistant/ErrorTypeAndCode.h"
#include "core/Settings.h"
#include "logging/AppLogger.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace glimmerdeck::assistant::CodexDesktop {

namespace {

void codexFlowDebug(const QString& message) { AppLogger::debug(message, AppLogger::Category::mcp); }
void codexFlowInfo(const QString& message) { AppLogger::info(message, AppLogger::Category::mcp); }
void codexFlowError(const QString& message) {
    AppLogger::log(AppLogger::LogLevel::error, message, AppLogger::Category::mcp, true);
}
// Takes an exception_ptr so that a catch (...) block can pass std::current_exception() without
// knowing the type.
QString codexFlowDescribed(const std::exception_ptr& error) {
    return QStringLiteral("(") + errorTypeAndCodeDescription(error) + QStringLiteral(")");
}

const QString kCodexFlowTomlFilter = QStringLiteral("TOML (*.toml)");

// isFile() is needed because access() also grants W_OK on a writable folder. The answer can be out
// of date by the time of the write, so callers still handle a failing write.
bool codexFlowIsWritableFile(const QString& path) {
    return QFileInfo(path).isFile() && ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// The text of an existing file that parses; throws the read or parse error.
QString codexFlowLoadedText(const QString& path) {
    // Parsing is only a check here: its result is dropped and the original text returned, so the
    // merge starts from the file exactly as the user wrote it.
    QString text = readFileText(path);
    requireToml(text);
    return text;
}

} // namespace

ConfigurationFlow::ConfigurationFlow(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

// Resolves the bookmark afresh at each call instead of caching it, so one saved earlier in the
// same run is already seen.
std::optional<QString> ConfigurationFlow::bookmarkedPath() const {
    try {
        return resolveBookmark(*m_dependencies.settings);
    } catch (const std::exception&) {
        return std::nullopt; // unreadable bookmark data counts as none
    }
}

QString ConfigurationFlow::targetPath(const Loaded& loaded) const {
    // A source other than none comes with its path, because loadConfiguration() sets the two
    // together.
    if (loaded.source != Source::none) return loaded.sourcePath;
    return bookmarkedPath().value_or(m_dependencies.defaultConfigPath);
}

QCoro::Task<> ConfigurationFlow::configure(ConfigurationPrompts& prompts) {
    codexFlowDebug(QStringLiteral("Loading existing Codex configuration"));
    // Errors are carried out of the handlers in this pointer because C++ does not allow co_await
    // inside a catch block, and reporting has to await an alert.
    std::exception_ptr failure;
    std::optional<Loaded> loaded;
    try {
        auto loading = loadConfiguration(prompts);
        loaded = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto reporting = reportError(prompts, failure);
        co_await std::move(reporting);
        co_return;
    }

    // Without a failure the load has returned, so the optional holds a value from here on.
    const QString target = targetPath(*loaded);
    // Decides the wording alone: "update" when the target exists, "create" when it doesn't. The
    // write makes its own checks, since the file can change while the question is open.
    const bool updates = QFileInfo::exists(target);
    ConfigurationPrompts::Alert setUp{
        QStringLiteral("Set Up Glimmerdeck for Codex"),
        QStringLiteral("This will ") + (updates ? QStringLiteral("update") : QStringLiteral("create")) +
            QStringLiteral(" the Glimmerdeck MCP server entry in Codex's shared configuration.\n\nLocation: ") + target +
            QStringLiteral("\n\nYour other Codex MCP servers won't be affected."),
        ConfigurationPrompts::AlertStyle::warning,
        {QStringLiteral("Set Up"), QStringLiteral("Cancel")}};
    prompts.bringToFront();
    auto asking = prompts.showAlert(std::move(setUp));
    const int answer = co_await std::move(asking);
    // The answer is the position in the button list: 0 is "Set Up", and any other value ends the
    // run with the configuration unwritten.
    if (answer != 0) {
        codexFlowDebug(QStringLiteral("User cancelled Codex configuration update"));
        co_return;
    }

    codexFlowDebug(QStringLiteral("User confirmed Codex configuration update"));
    try {
        // The loaded text moves into the coroutine's own parameter, so `loaded` must not be read
        // after this line.
        auto writing = writeConfiguration(std::move(*loaded), prompts);
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto reporting = reportError(prompts, failure);
        co_await std::move(reporting);
        co_return;
    }
    codexFlowInfo(QStringLiteral("Codex configuration updated successfully"));
}

QCoro::Task<> ConfigurationFlow::reportError(ConfigurationPrompts& prompts, std::exception_ptr error) {
    // Doubles as the flag for the access path: it stays empty unless the error is a denied read,
    // and it brings the path out of the handler to where awaiting is possible.
    QString deniedPath;
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr. A FileError for
        // anything but a denied read leaves deniedPath empty and gets the general alert.
        std::rethrow_exception(error);
    } catch (const FileError& fileError) {
        if (fileError.isReadPermissionDenied()) deniedPath = fileError.path();
    } catch (...) {
        // Any other error ends in the configuration-error alert below.
    }
    if (!deniedPath.isEmpty()) {
        codexFlowError(QStringLiteral("Permission denied accessing Codex config"));
        auto requesting = requestAccess(prompts, deniedPath);
        co_await std::move(requesting);
        co_return;
    }
    codexFlowError(QStringLiteral("Error configuring Codex ") + codexFlowDescribed(error));
    ConfigurationPrompts::Alert alert{QStringLiteral("Configuration Error"),
                                      QStringLiteral("Glimmerdeck couldn't update the Codex configuration."),
                                      ConfigurationPrompts::AlertStyle::critical,
                                      {}};
    auto showing = prompts.showAlert(std::move(alert));
    co_await std::move(showing);
}

QCoro::Task<ConfigurationFlow::Loaded> ConfigurationFlow::loadConfiguration(ConfigurationPrompts& prompts) {
    Loaded loaded;
    // Comes before any file is read, so a launcher that cannot be installed ends the run with no
    // question asked. The returned path is what the merge later receives as the server's command.
    loaded.launcherPath = m_dependencies.installLauncher();

    // The file that exists but could not be loaded, and why; the default file's failure wins.
    QString failedPath;
    std::exception_ptr failure;

    if (const std::optional<QString> bookmarked = bookmarkedPath()) {
        codexFlowDebug(QStringLiteral("Attempting to load the Codex security-scoped configuration"));
        // A bookmark whose file is gone is no failure: the search moves on to the default file,
        // and if that is missing too, the bookmarked path remains the target for a fresh file.
        if (QFileInfo::exists(*bookmarked)) {
            try {
                loaded.text = codexFlowLoadedText(*bookmarked);
                // Set only after the text was read and parsed, so the test below can use the
                // source as its sign of success.
                loaded.source = Source::bookmarkedFile;
                loaded.sourcePath = *bookmarked;
            } catch (...) {
                failure = std::current_exception();
                failedPath = *bookmarked;
                codexFlowError(QStringLiteral("Failed to load the Codex security-scoped configuration ") +
                               codexFlowDescribed(failure));
            }
            if (loaded.source == Source::bookmarkedFile) {
                // Kept apart from the load's try block: the text is already in hand, so an error
                // while storing the bookmark is logged and the load still counts.
                try {
                    saveBookmark(*m_dependencies.settings, *bookmarked);
                } catch (...) {
                    codexFlowError(QStringLiteral("Failed to load the Codex security-scoped configuration ") +
                                   codexFlowDescribed(std::current_exception()));
                }
                co_return loaded;
            }
        }
    }

    codexFlowDebug(QStringLiteral("Attempting to load the Codex default configuration"));
    const QString defaultPath = m_dependencies.defaultConfigPath;
    if (QFileInfo::exists(defaultPath)) {
        try {
            loaded.text = codexFlowLoadedText(defaultPath);
            loaded.source = Source::defaultFile;
            loaded.sourcePath = defaultPath;
        } catch (...) {
            failure = std::current_exception();
            failedPath = defaultPath;
            codexFlowError(QStringLiteral("Failed to load the Codex default configuration ") +
                           codexFlowDescribed(failure));
        }
        if (loaded.source == Source::defaultFile) {
            try {
                // Once stored, this path is what bookmarkedPath() gives the next run, which then
                // loads the file through the branch above.
                saveBookmark(*m_dependencies.settings, defaultPath);
            } catch (const std::exception&) {
                // The file loaded all the same; the bookmark is only a shortcut for later runs.
            }
            co_return loaded;
        }
    }

    if (!failedPath.isEmpty()) {
        ConfigurationPrompts::Alert alert{
            QStringLiteral("Configuration Loading Error"),
            QStringLiteral("The existing Codex configuration file exists but couldn't be loaded:\n\n"
                           "To avoid overwriting your existing configuration, please:\n1. Check file permissions on: ") +
                failedPath +
                QStringLiteral("\n2. Try again, or manually add the Glimmerdeck MCP server configuration"),
            ConfigurationPrompts::AlertStyle::critical,
            {QStringLiteral("OK")}};
        auto showing = prompts.showAlert(std::move(alert));
        co_await std::move(showing);
        // Both handlers set `failure` together with failedPath, so it is not null here, which
        // std::rethrow_exception requires. The exception keeps its type, so reportError() can
        // still recognise a denied read and offer the access grant after this alert.
        std::rethrow_exception(failure);
    }
    // Neither file exists at this point: the source is none, the text is empty and only the
    // launcher path is filled in.
    co_return loaded;
}

QCoro::Task<> ConfigurationFlow::writeConfiguration(Loaded loaded, ConfigurationPrompts& prompts) {
    // The merge precedes every write, so when it throws, no file has been touched.
    const QString text = mergedConfiguration(loaded.text, loaded.launcherPath);
    Settings& settings = *m_dependencies.settings;

    switch (loaded.source) {
    // No bookmark is saved in this case because loadConfiguration() already stored it again after
    // reading the file.
    case Source::bookmarkedFile:
        try {
            writeFile(text, loaded.sourcePath);
        } catch (...) {
            codexFlowError(QStringLiteral("Failed to write the Codex security-scoped configuration ") +
                           codexFlowDescribed(std::current_exception()));
            throw;
        }
        co_return;
    case Source::defaultFile:
        if (codexFlowIsWritableFile(loaded.sourcePath)) {
            // Separates the write from the bookmark that follows, so that an error in saving the
            // bookmark cannot pass for a failed write.
            bool written = false;
            try {
                writeFile(text, loaded.sourcePath);
                written = true;
            } catch (...) {
                codexFlowError(QStringLiteral("Failed to write the Codex default configuration ") +
                               codexFlowDescribed(std::current_exception()));
            }
            if (written) {
                try {
                    saveBookmark(settings, loaded.sourcePath);
                } catch (const std::exception&) {
                    // Written all the same; the next run finds the default file again.
                }
                co_return;
            }
        }
        break;
    // Example: the bookmark names a config.toml deleted since the last run and there is no default
    // file. The file is then created again at the bookmarked path and no panel opens. Without a
    // bookmark the switch ends and the user chooses the location.
    case Source::none:
        // Nothing was found to load, so the table alone is written; never over a file that appeared
        // meanwhile.
        if (const std::optional<QString> bookmarked = bookmarkedPath(); bookmarked && !QFileInfo::exists(*bookmarked)) {
            bool written = false;
            try {
                writeFile(text, *bookmarked);
                written = true;
            } catch (...) {
                codexFlowError(QStringLiteral("Failed to write the Codex security-scoped configuration ") +
                               codexFlowDescribed(std::current_exception()));
            }
            // The bookmark already names this path, so there is nothing to save.
            if (written) co_return;
        }
        break;
    }

    // Reached when no case above has finished the write. The panel gets folder and name
    // separately: for <home>/.codex/config.toml, absolutePath() gives <home>/.codex.
    ConfigurationPrompts::FilePanel panel{QStringLiteral("Choose where to save the Glimmerdeck Codex configuration."),
                                          QStringLiteral("Set Up"),
                                          kCodexFlowTomlFilter,
                                          QFileInfo(m_dependencies.defaultConfigPath).absolutePath(),
                                          configFileName,
                                          true,
                                          true};
    auto choosing = prompts.chooseSaveLocation(std::move(panel));
    const std::optional<QString> chosen = co_await std::move(choosing);
    // A closed panel and an empty path both count as no choice. Throwing, rather than returning,
    // keeps configure() from logging a success when nothing was written.
    if (!chosen || chosen->isEmpty()) {
        codexFlowError(QStringLiteral("No location selected to save Codex configuration"));
        throw Error(Error::Kind::noLocationSelected);
    }
    // The file comes first, so a failed write leaves the old bookmark in place. A bookmark that
    // cannot be saved is an error here, because later runs have no other way to find a file
    // outside the default path.
    try {
        writeFile(text, *chosen);
        saveBookmark(settings, *chosen);
    } catch (...) {
        codexFlowError(QStringLiteral("Failed to write the selected Codex configuration ") +
                       codexFlowDescribed(std::current_exception()));
        throw;
    }
}

// The path is taken by value because the coroutine uses it after its caller may have moved on. It
// only fills the message: the file picked next gets the bookmark, whichever one it is.
QCoro::Task<> ConfigurationFlow::requestAccess(ConfigurationPrompts& prompts, QString deniedPath) {
    prompts.bringToFront();
    ConfigurationPrompts::Alert alert{
        QStringLiteral("Permission Required"),
        QStringLiteral("Glimmerdeck needs access to your Codex configuration file to add the server settings.\n\n"
                       "Location: ") +
            deniedPath,
        ConfigurationPrompts::AlertStyle::warning,
        {QStringLiteral("Grant Access"), QStringLiteral("Cancel")}};
    auto asking = prompts.showAlert(std::move(alert));
    if (co_await std::move(asking) != 0) co_return;
    auto choosing = chooseConfigurationFile(prompts);
    co_await std::move(choosing);
}

// The picked file is not opened here. Only its bookmark is stored, and the configure() run that
// follows finds out whether it can be read and parsed.
QCoro::Task<> ConfigurationFlow::chooseConfigurationFile(ConfigurationPrompts& prompts) {
    ConfigurationPrompts::FilePanel panel{QStringLiteral("Please select your Codex configuration file to grant access:"),
                                          QStringLiteral("Grant Access"),
                                          kCodexFlowTomlFilter,
                                          QFileInfo(m_dependencies.defaultConfigPath).absolutePath(),
                                          {},
                                          false,
                                          true};
    auto choosing = prompts.chooseExistingFile(std::move(panel));
    const std::optional<QString> chosen = co_await std::move(choosing);
    // Giving up at this point is a normal end: no exception, no alert, and the bookmark is
    // unchanged.
    if (!chosen || chosen->isEmpty()) co_return;
    bool saved = false;
    try {
        saveBookmark(*m_dependencies.settings, *chosen);
        saved = true;
    } catch (...) {
        codexFlowError(QStringLiteral("Failed to save security-scoped access ") +
                       codexFlowDescribed(std::current_exception()));
    }
    if (!saved) {
        ConfigurationPrompts::Alert alert{QStringLiteral("Access Grant Failed"),
                                          QStringLiteral("Glimmerdeck couldn't save access to the selected configuration."),
                                          ConfigurationPrompts::AlertStyle::critical,
                                          {}};
        auto showing = prompts.showAlert(std::move(alert));
        co_await std::move(showing);
        co_return;
    }
    codexFlowInfo(QStringLiteral("Successfully granted access to the Codex configuration"));
    // The new run starts from the top and tries the fresh bookmark first. It is awaited, so this
    // run stays suspended beneath it, and each further denial that the user answers with a grant
    // nests one level deeper.
    auto again = configure(prompts);
    co_await std::move(again);
}

} // namespace glimmerdeck::assistant::CodexDesktop
