/*
 * Leads a person through adding the server entry to the configuration file. configure() loads,
 * asks for confirmation and writes; a failure on either side of the question goes to
 * reportError(). If reading was denied, that lets the person pick the file, stores it as the
 * bookmark and starts configure() again, which then finds it through the settings. The Loaded
 * value carries the tree, the launcher command and the place they belong to from loading to
 * writing, so a file that was read is the first to be written back. The prompts are held by
 * reference and must outlive the whole awaited chain.
 */
#include "assistant/ClaudeDesktopConfigurationFlow.h"

#include "assistant/ErrorTypeAndCode.h"
#include "core/Settings.h"
#include "logging/AppLogger.h"

#include <QFileInfo>

#include <unistd.h>

namespace glimmerdeck::assistant::ClaudeDesktop {

namespace {

void claudeFlowDebug(const QString& message) { AppLogger::debug(message, AppLogger::Category::mcp); }
void claudeFlowInfo(const QString& message) { AppLogger::info(message, AppLogger::Category::mcp); }
void claudeFlowError(const QString& message) {
    AppLogger::log(AppLogger::LogLevel::error, message, AppLogger::Category::mcp, true);
}
// Takes an exception_ptr so that a catch (...) handler can describe whatever was thrown, whether
// or not it derives from std::exception.
QString claudeFlowDescribed(const std::exception_ptr& error) {
    return QStringLiteral("(") + errorTypeAndCodeDescription(error) + QStringLiteral(")");
}

const QString kClaudeFlowJsonFilter = QStringLiteral("JSON (*.json)");

// False for a missing path and for a directory; symbolic links are followed. The answer holds only
// for the moment of the call, so the write that comes after still handles its own failure.
bool claudeFlowIsWritableFile(const QString& path) {
    return QFileInfo(path).isFile() && ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// The parsed tree of an existing file; throws the read or parse error.
nlohmann::json claudeFlowParsedFile(const QString& path) { return parseConfiguration(readFileBytes(path)); }

} // namespace

ConfigurationFlow::ConfigurationFlow(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

// A bookmark that cannot be resolved counts as no bookmark, so callers go on to their next choice
// instead of stopping.
std::optional<QString> ConfigurationFlow::bookmarkedPath() const {
    try {
        return resolveBookmark(*m_dependencies.settings);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The path named in the confirmation. A loaded file is its own target; otherwise the bookmarked
// path comes first, as it does in writeConfiguration(), and then the default path. Without a
// bookmark the person still chooses the final place in the save panel.
QString ConfigurationFlow::targetPath(const Loaded& loaded) const {
    if (loaded.source != Source::none) return loaded.sourcePath;
    return bookmarkedPath().value_or(m_dependencies.defaultConfigPath);
}

QCoro::Task<> ConfigurationFlow::configure(ConfigurationPrompts& prompts) {
    claudeFlowDebug(QStringLiteral("Loading existing Claude Desktop configuration"));
    // C++ does not allow co_await inside a catch handler. The exception is therefore stored here
    // and reported after the handler has ended; the same pattern returns around the writing below.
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

    // `loaded` holds a value from here on, since each failure to load has returned above.
    const QString target = targetPath(*loaded);
    // Decided by whether the target exists now, not by what was loaded, so the wording says
    // "create" only when there is no file at that path.
    const bool updates = QFileInfo::exists(target);
    ConfigurationPrompts::Alert setUp{
        QStringLiteral("Set Up Glimmerdeck Server"),
        QStringLiteral("This will ") + (updates ? QStringLiteral("update") : QStringLiteral("create")) +
            QStringLiteral(" the Glimmerdeck server settings in Claude Desktop.\n\nLocation: ") + target +
            QStringLiteral("\nCommand: ") + loaded->server.command +
            QStringLiteral("\n\nClaude Desktop must be fully quit and reopened after config or server changes.\n\n"
                           "Your existing server configurations won't be affected."),
        ConfigurationPrompts::AlertStyle::warning,
        {QStringLiteral("Set Up"), QStringLiteral("Cancel")}};
    prompts.bringToFront();
    auto asking = prompts.showAlert(std::move(setUp));
    const int answer = co_await std::move(asking);
    // The answer is the index of the button: 0 is "Set Up", 1 is "Cancel". Any other answer than 0
    // leaves the configuration file as it is, though loading has already installed the launcher
    // and may have saved a bookmark.
    if (answer != 0) {
        claudeFlowDebug(QStringLiteral("User cancelled configuration update"));
        co_return;
    }

    claudeFlowDebug(QStringLiteral("User clicked Save, updating configuration"));
    try {
        // Moves the loaded tree out, so `loaded` must not be read after this.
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
    claudeFlowInfo(QStringLiteral("Configuration updated successfully"));
}

// The exception is taken by value, so the coroutine's own copy keeps it alive across the awaits.
// It must not be null, because rethrow_exception requires a real exception.
QCoro::Task<> ConfigurationFlow::reportError(ConfigurationPrompts& prompts, std::exception_ptr error) {
    QString deniedPath;
    // Rethrowing is the way to get at the type behind an exception_ptr. Only a FileError that
    // reports denied reading and names a path sets `deniedPath`; everything else leaves it empty
    // and ends in the general alert below.
    try {
        std::rethrow_exception(error);
    } catch (const FileError& fileError) {
        if (fileError.isReadPermissionDenied()) deniedPath = fileError.path();
    } catch (...) {
    }
    if (!deniedPath.isEmpty()) {
        claudeFlowError(QStringLiteral("Permission denied accessing Claude Desktop config"));
        auto requesting = requestAccess(prompts, deniedPath);
        co_await std::move(requesting);
        co_return;
    }
    claudeFlowError(QStringLiteral("Error configuring Claude Desktop ") + claudeFlowDescribed(error));
    ConfigurationPrompts::Alert alert{QStringLiteral("Configuration Error"),
                                      QStringLiteral("Glimmerdeck couldn't update the Claude Desktop configuration."),
                                      ConfigurationPrompts::AlertStyle::critical,
                                      {}};
    auto showing = prompts.showAlert(std::move(alert));
    co_await std::move(showing);
}

// Tries the bookmarked file, then the default one, and falls back to an empty configuration only
// if neither exists. A file that exists but cannot be loaded ends in an exception unless the other
// one loads.
QCoro::Task<ConfigurationFlow::Loaded> ConfigurationFlow::loadConfiguration(ConfigurationPrompts& prompts) {
    claudeFlowDebug(QStringLiteral("Creating default Glimmerdeck server configuration"));
    Loaded loaded;
    // Done before a file is looked at: if installing fails, the exception ends the setup with no
    // configuration read. The returned path becomes the entry's command.
    loaded.server.command = m_dependencies.installLauncher();

    // The file that exists but could not be loaded, and why; the default file's failure wins.
    QString failedPath;
    std::exception_ptr failure;

    std::optional<QString> bookmarked;
    try {
        bookmarked = resolveBookmark(*m_dependencies.settings);
    } catch (const std::exception&) {
    }
    if (!bookmarked) {
        claudeFlowDebug(QStringLiteral("No security-scoped URL obtained or an error occurred retrieving it."));
    } else {
        claudeFlowDebug(QStringLiteral("Attempting to load the security-scoped configuration"));
        if (!QFileInfo::exists(*bookmarked)) {
            claudeFlowDebug(QStringLiteral("The security-scoped configuration does not exist"));
        } else {
            claudeFlowDebug(QStringLiteral("Loading the existing security-scoped configuration"));
            try {
                // The tree is assigned before the source. If reading or parsing throws, the source
                // stays as it was, and the check after the handler sends control on to the default
                // file.
                loaded.tree = claudeFlowParsedFile(*bookmarked);
                loaded.source = Source::bookmarkedFile;
                loaded.sourcePath = *bookmarked;
            } catch (...) {
                // Kept rather than thrown, because the default file may still load. If that one is
                // missing, this failure is the one reported; if it fails too, its own failure
                // replaces this one.
                failure = std::current_exception();
                failedPath = *bookmarked;
                claudeFlowError(QStringLiteral("Failed to load the security-scoped configuration ") +
                                claudeFlowDescribed(failure));
            }
            if (loaded.source == Source::bookmarkedFile) {
                claudeFlowDebug(QStringLiteral("Successfully loaded from security-scoped URL using raw JSON"));
                claudeFlowDebug(
                    QStringLiteral("Successfully loaded from security-scoped URL. Attempting to refresh bookmark."));
                // The configuration is already in memory, so a failure to save the bookmark is
                // logged and the loaded file is used all the same.
                try {
                    saveBookmark(*m_dependencies.settings, *bookmarked);
                } catch (...) {
                    claudeFlowError(QStringLiteral("Failed to load the security-scoped configuration ") +
                                    claudeFlowDescribed(std::current_exception()));
                }
                co_return loaded;
            }
        }
    }

    // Reached when there is no bookmark, when its file is gone, or when that file could not be
    // loaded.
    claudeFlowDebug(QStringLiteral("Attempting to load the default configuration"));
    const QString defaultPath = m_dependencies.defaultConfigPath;
    if (QFileInfo::exists(defaultPath)) {
        try {
            loaded.tree = claudeFlowParsedFile(defaultPath);
            loaded.source = Source::defaultFile;
            loaded.sourcePath = defaultPath;
        } catch (...) {
            failure = std::current_exception();
            failedPath = defaultPath;
            claudeFlowError(QStringLiteral("Failed to load the default configuration ") + claudeFlowDescribed(failure));
        }
        if (loaded.source == Source::defaultFile) {
            claudeFlowDebug(QStringLiteral("Successfully loaded from default path using raw JSON"));
            claudeFlowDebug(
                QStringLiteral("Successfully loaded from default path. Attempting to save security bookmark for it."));
            try {
                saveBookmark(*m_dependencies.settings, defaultPath);
            } catch (const std::exception&) {
                // The file loaded all the same; the bookmark is only a shortcut for later runs.
            }
            // A failure of the bookmarked file is dropped here. The default file has taken its
            // place, and the bookmark now points to it unless saving it failed.
            co_return loaded;
        }
    } else {
        claudeFlowDebug(QStringLiteral("The default configuration does not exist"));
    }

    // A file that is there but unreadable must not be mistaken for a missing one: going on would
    // build an empty tree and could write it over the person's servers.
    if (!failedPath.isEmpty()) {
        ConfigurationPrompts::Alert alert{
            QStringLiteral("Configuration Loading Error"),
            QStringLiteral("The existing Claude Desktop configuration file exists but couldn't be loaded:\n\n"
                           "To avoid overwriting your existing configuration, please:\n1. Check file permissions on: ") +
                failedPath +
                QStringLiteral("\n2. Verify the file is valid JSON\n3. Try again, or manually add the Glimmerdeck "
                               "server configuration"),
            ConfigurationPrompts::AlertStyle::critical,
            {QStringLiteral("OK")}};
        auto showing = prompts.showAlert(std::move(alert));
        co_await std::move(showing);
        // `failure` is set wherever `failedPath` is, so it is not null here. configure() passes it
        // to reportError(), so a second prompt follows this alert: the access request if reading
        // was denied, otherwise the general error.
        std::rethrow_exception(failure);
    }

    claudeFlowInfo(
        QStringLiteral("No existing config found or accessible after all attempts. Creating a new default configuration."));
    // The doubled braces make an object with one member, {"mcpServers": {}}. No source or path is
    // set on this way out, so writeConfiguration() has no loaded file to write back to.
    loaded.tree = nlohmann::json{{"mcpServers", nlohmann::json::object()}};
    co_return loaded;
}

QCoro::Task<> ConfigurationFlow::writeConfiguration(Loaded loaded, ConfigurationPrompts& prompts) {
    // Merging comes before any writing. If "mcpServers" turns out to be no object, the exception
    // leaves with no file touched.
    const nlohmann::json tree = merged(std::move(loaded.tree), loaded.server);
    Settings& settings = *m_dependencies.settings;

    switch (loaded.source) {
    case Source::bookmarkedFile:
        try {
            writeFile(tree, loaded.sourcePath);
        } catch (...) {
            claudeFlowError(QStringLiteral("Failed to write the security-scoped configuration ") +
                            claudeFlowDescribed(std::current_exception()));
            // A file the person had bookmarked is the only target here: the failure goes back to
            // configure() and no other location is offered. The two cases below go on to the save
            // panel instead.
            throw;
        }
        co_return;
    case Source::defaultFile:
        // A default file that cannot be written is not attempted; control leaves the switch and
        // the person chooses another place.
        if (claudeFlowIsWritableFile(loaded.sourcePath)) {
            bool written = false;
            try {
                writeFile(tree, loaded.sourcePath);
                written = true;
            } catch (...) {
                claudeFlowError(QStringLiteral("Failed to write the default configuration ") +
                                claudeFlowDescribed(std::current_exception()));
            }
            if (written) {
                // The bookmark is saved only after a successful write, so that later runs start
                // from a file that holds the entry.
                try {
                    saveBookmark(settings, loaded.sourcePath);
                } catch (const std::exception&) {
                    // Written all the same; the next run finds the default file again.
                }
                co_return;
            }
        }
        break;
    case Source::none:
        // Nothing was found to load: a file that appeared at the default path since is not written over.
        if (const std::optional<QString> bookmarked = bookmarkedPath()) {
            bool written = false;
            try {
                writeFile(tree, *bookmarked);
                written = true;
            } catch (...) {
                claudeFlowError(QStringLiteral("Failed to write the security-scoped configuration ") +
                                claudeFlowDescribed(std::current_exception()));
            }
            // Without a bookmark, or after a failed write to it, control goes on to the save
            // panel. The default path is not written unasked; its folder is only where the panel
            // starts.
            if (written) co_return;
        }
        break;
    }

    claudeFlowDebug(QStringLiteral("Showing save panel for new configuration location"));
    ConfigurationPrompts::FilePanel panel{QStringLiteral("Choose where to save the Glimmerdeck server settings."),
                                          QStringLiteral("Set Up"),
                                          kClaudeFlowJsonFilter,
                                          QFileInfo(m_dependencies.defaultConfigPath).absolutePath(),
                                          configFileName,
                                          true,
                                          false};
    auto choosing = prompts.chooseSaveLocation(std::move(panel));
    const std::optional<QString> chosen = co_await std::move(choosing);
    // Closing the panel is treated as an error, not as a quiet cancel: the exception reaches
    // configure(), which hands it to reportError().
    if (!chosen || chosen->isEmpty()) {
        claudeFlowError(QStringLiteral("No location selected to save configuration"));
        throw Error(Error::Kind::noLocationSelected);
    }
    // The file is written first, so a failed write leaves the stored bookmark alone. Unlike for
    // the default file, a failure to save the bookmark is passed on here, even though the
    // configuration has been written by then.
    try {
        claudeFlowDebug(QStringLiteral("Creating the configuration at the selected location"));
        writeFile(tree, *chosen);
        claudeFlowDebug(QStringLiteral("Creating security-scoped access for selected URL"));
        saveBookmark(settings, *chosen);
    } catch (...) {
        claudeFlowError(QStringLiteral("Failed to write the selected configuration ") +
                        claudeFlowDescribed(std::current_exception()));
        throw;
    }
}

// `deniedPath` is taken by value, so the text stays valid while the coroutine waits for an answer.
QCoro::Task<> ConfigurationFlow::requestAccess(ConfigurationPrompts& prompts, QString deniedPath) {
    prompts.bringToFront();
    ConfigurationPrompts::Alert alert{
        QStringLiteral("Permission Required"),
        QStringLiteral("Glimmerdeck needs access to your Claude Desktop configuration file to add the server "
                       "settings.\n\nLocation: ") +
            deniedPath,
        ConfigurationPrompts::AlertStyle::warning,
        {QStringLiteral("Grant Access"), QStringLiteral("Cancel")}};
    auto asking = prompts.showAlert(std::move(alert));
    // Index 0 is "Grant Access"; any other answer ends the setup without a further message.
    if (co_await std::move(asking) != 0) co_return;
    auto choosing = chooseConfigurationFile(prompts);
    co_await std::move(choosing);
}

QCoro::Task<> ConfigurationFlow::chooseConfigurationFile(ConfigurationPrompts& prompts) {
    ConfigurationPrompts::FilePanel panel{
        QStringLiteral("Please select your Claude Desktop configuration file to grant access:"),
        QStringLiteral("Grant Access"),
        kClaudeFlowJsonFilter,
        QFileInfo(m_dependencies.defaultConfigPath).absolutePath(),
        {},
        false,
        true};
    auto choosing = prompts.chooseExistingFile(std::move(panel));
    const std::optional<QString> chosen = co_await std::move(choosing);
    // Closing this panel ends the setup quietly, and the stored bookmark does not change.
    if (!chosen || chosen->isEmpty()) co_return;
    // The flag carries the outcome out of the try block, since the alert has to be awaited outside
    // the handler.
    bool saved = false;
    try {
        // This has to succeed before configure() runs again: the chosen path is not passed along,
        // and loadConfiguration() finds it only by resolving the bookmark from the settings.
        saveBookmark(*m_dependencies.settings, *chosen);
        saved = true;
    } catch (...) {
        claudeFlowError(QStringLiteral("Failed to save security-scoped access ") +
                        claudeFlowDescribed(std::current_exception()));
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
    claudeFlowInfo(QStringLiteral("Successfully granted access to the Claude Desktop configuration"));
    // Starts over from the beginning, with the launcher installed again and the confirmation shown
    // again. If the chosen file cannot be read either, the request for access can come back; each
    // round waits for the person, so cancelling ends it.
    auto again = configure(prompts);
    co_await std::move(again);
}

} // namespace glimmerdeck::assistant::ClaudeDesktop
