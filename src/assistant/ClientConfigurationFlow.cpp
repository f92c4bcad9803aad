/*
 * Adds this app's server entry to a client's configuration file, with the client's own wording,
 * checks and merge supplied by a format object. configure() is the way in: loading picks a source
 * file, an alert asks for consent, and writing merges into that file or turns to a save panel.
 * Failures travel as exceptions up to configure(), where reportError() chooses between asking for
 * access and showing an error alert. A bookmark in the settings carries the file's place from run
 * to run, and choosing a file to grant access starts configure() again through that bookmark.
 */
#include "assistant/ClientConfigurationFlow.h"

#include "assistant/ConfigurationFile.h"
#include "assistant/ErrorTypeAndCode.h"
#include "core/Settings.h"
#include "logging/AppLogger.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace glimmerdeck::assistant {

namespace {

// A client without a line for a step logs nothing for it.
void clientFlowDebug(const QString& message) {
    if (!message.isEmpty()) AppLogger::debug(message, AppLogger::Category::mcp);
}
void clientFlowInfo(const QString& message) {
    if (!message.isEmpty()) AppLogger::info(message, AppLogger::Category::mcp);
}
void clientFlowError(const QString& message) {
    AppLogger::log(AppLogger::LogLevel::error, message, AppLogger::Category::mcp, true);
}
void clientFlowError(const QString& message, const std::exception_ptr& error) {
    clientFlowError(message + QStringLiteral(" (") + errorTypeAndCodeDescription(error) + QStringLiteral(")"));
}

// access() succeeds only when every right in `mode` is granted, so R_OK | W_OK asks for both.
bool clientFlowIsAccessible(const QString& path, int mode) {
    return ::access(QFile::encodeName(path).constData(), mode) == 0;
}

bool clientFlowIsWritableFile(const QString& path) { return QFileInfo(path).isFile() && clientFlowIsAccessible(path, W_OK); }

QString readOnlyText(const QString& path) {
    return path + QStringLiteral(" is read-only, so it was left as it is. Make it writable, then try again.");
}

} // namespace

// The cause is kept so that reportError() can unwrap it and choose its alert by the real error.
UnloadableConfigurationError::UnloadableConfigurationError(std::exception_ptr cause)
    : GlimmerdeckError(QStringLiteral("The configuration to update could not be loaded")), m_cause(std::move(cause)) {}

NoConfigurationLocationError::NoConfigurationLocationError()
    : GlimmerdeckError(QStringLiteral("No location selected to save config")) {}

ClientConfigurationFlow::ClientConfigurationFlow(ClientConfigurationFormat format, Dependencies dependencies)
    : m_format(std::move(format)), m_dependencies(std::move(dependencies)) {}

// Resolved afresh on each call, so a bookmark saved while loading is seen when writing. Callers go
// on to the default path when there is none.
std::optional<QString> ClientConfigurationFlow::bookmarkedPath() const {
    try {
        return ConfigurationFile::resolveBookmark(*m_dependencies.settings, m_format.bookmarkKey, m_format.fileLog);
    } catch (const std::exception&) {
        return std::nullopt; // unreadable bookmark data counts as none
    }
}

// Reading and the format's check go together: a caller that gets bytes back knows the format
// accepted them, and either failure arrives as an exception.
QByteArray ClientConfigurationFlow::loadedBytes(const QString& path) const {
    QByteArray bytes = ConfigurationFile::read(path);
    m_format.requireLoadable(bytes);
    return bytes;
}

// Failures pass to the caller, because their weight differs: after loading or writing a known file
// they are tolerated, while for a file picked in a panel they are reported.
void ClientConfigurationFlow::saveBookmark(const QString& path) const {
    ConfigurationFile::saveBookmark(*m_dependencies.settings, m_format.bookmarkKey, path, m_format.fileLog);
}

// Holds what the open and save panels share. The start folder is the one around the default file,
// so /a/b/c.json opens the panel in /a/b.
ConfigurationPrompts::FilePanel ClientConfigurationFlow::panel(QString message, QString prompt) const {
    ConfigurationPrompts::FilePanel panel;
    panel.message = std::move(message);
    panel.prompt = std::move(prompt);
    panel.nameFilter = m_format.nameFilter;
    panel.startFolder = QFileInfo(m_dependencies.defaultConfigPath).absolutePath();
    return panel;
}

// Names the file for the set-up alert. With no source it follows the order writeConfiguration()
// uses, the bookmarked place before the default one, so the alert announces the place that is
// tried first.
QString ClientConfigurationFlow::targetPath(const Loaded& loaded) const {
    if (loaded.source != Source::none) return loaded.sourcePath;
    return bookmarkedPath().value_or(m_dependencies.defaultConfigPath);
}

QCoro::Task<> ClientConfigurationFlow::configure(ConfigurationPrompts& prompts) {
    // A coroutine may not co_await inside a catch block, so the error is carried out of the
    // handler and reported after it. The same pattern recurs below wherever an alert follows a
    // failure.
    std::exception_ptr failure;
    try {
        auto running = loadAskAndWrite(prompts);
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto reporting = reportError(prompts, failure);
        co_await std::move(reporting);
    }
}

// Before the person answers, only the launcher and the bookmark may have been touched; the
// configuration file itself waits for consent. `prompts` is held by reference and has to outlive
// the whole flow.
QCoro::Task<> ClientConfigurationFlow::loadAskAndWrite(ConfigurationPrompts& prompts) {
    clientFlowDebug(QStringLiteral("Loading existing ") + m_format.clientName + QStringLiteral(" configuration"));
    auto loading = loadConfiguration(prompts);
    Loaded loaded = co_await std::move(loading);

    const QString target = targetPath(loaded);
    // Whether the target exists now is passed on, so the format can word the text for a new file
    // or for an existing one.
    ConfigurationPrompts::Alert setUp{m_format.setUpTitle,
                                      m_format.setUpText(QFileInfo::exists(target), target, loaded.launcherPath),
                                      ConfigurationPrompts::AlertStyle::warning,
                                      {QStringLiteral("Set Up"), QStringLiteral("Cancel")}};
    prompts.bringToFront();
    auto asking = prompts.showAlert(std::move(setUp));
    // The answer is the button's index: 0 is "Set Up", and anything else counts as a refusal. A
    // refusal returns normally, so no error alert follows.
    if (co_await std::move(asking) != 0) {
        clientFlowDebug(m_format.log.cancelled);
        co_return;
    }

    clientFlowDebug(m_format.log.confirmed);
    auto writing = writeConfiguration(std::move(loaded), prompts);
    co_await std::move(writing);
    clientFlowInfo(m_format.log.updated);
}

// First unwraps the error, then sorts it: a denied read leads to the request for access,
// everything else to the critical alert. Both alerts are awaited outside the handlers that
// classify the error.
QCoro::Task<> ClientConfigurationFlow::reportError(ConfigurationPrompts& prompts, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const UnloadableConfigurationError& unloadable) {
        // Overwriting `error` here does not destroy `unloadable`, because the running handler
        // keeps its exception alive. Without the unwrapping, a denied read found by writeMerged()
        // would miss the test for ConfigurationFileError below.
        error = unloadable.cause();
    } catch (...) {
        // Reported as it is.
    }
    QString deniedPath;
    try {
        std::rethrow_exception(error);
    } catch (const ConfigurationFileError& fileError) {
        // The path doubles as the flag: it stays empty unless a read was denied.
        if (fileError.isReadPermissionDenied()) deniedPath = fileError.path();
    } catch (...) {
        // Any other error ends in the configuration-error alert below.
    }
    if (!deniedPath.isEmpty()) {
        clientFlowError(QStringLiteral("Permission denied accessing ") + m_format.clientName + QStringLiteral(" config"));
        auto requesting = requestAccess(prompts, deniedPath);
        co_await std::move(requesting);
        co_return;
    }
    // Dismissing the save panel ends here as well, through NoConfigurationLocationError, and gets
    // the general sentence.
    clientFlowError(QStringLiteral("Error configuring ") + m_format.clientName, error);
    QString informativeText = QStringLiteral("Glimmerdeck couldn't update the ") + m_format.clientName + QStringLiteral(" configuration.");
    try {
        std::rethrow_exception(error);
    } catch (const UnmergeableConfigurationError& unmergeable) {
        // Merge refusals and the read-only text share this error type, so the advice to make the
        // file writable reaches the person through this line.
        informativeText += QStringLiteral("\n\n") + unmergeable.description();
    } catch (...) {
        // Nothing the person can mend in their file: the sentence alone.
    }
    ConfigurationPrompts::Alert alert{QStringLiteral("Configuration Error"), informativeText,
                                      ConfigurationPrompts::AlertStyle::critical, {}};
    auto showing = prompts.showAlert(std::move(alert));
    co_await std::move(showing);
}

// Tries the bookmarked file, then the default file, and returns the first that loads. A result
// with no source means that neither exists; a file that exists but cannot be loaded, with no other
// to take its place, ends in an exception instead.
QCoro::Task<ClientConfigurationFlow::Loaded> ClientConfigurationFlow::loadConfiguration(ConfigurationPrompts& prompts) {
    Loaded loaded;
    clientFlowDebug(m_format.log.creatingServer);
    // Comes first because the entry needs the launcher's path; if installing throws, no
    // configuration file has been read yet.
    loaded.launcherPath = m_dependencies.installLauncher();

    // The file that exists but could not be loaded, and why; the default file's failure wins.
    QString failedPath;
    std::exception_ptr failure;

    const std::optional<QString> bookmarked = bookmarkedPath();
    if (!bookmarked) clientFlowDebug(m_format.log.noBookmarkedFile);
    else clientFlowDebug(m_format.log.loadingBookmarked);
    if (bookmarked && !QFileInfo::exists(*bookmarked)) clientFlowDebug(m_format.log.bookmarkedMissing);
    if (bookmarked && QFileInfo::exists(*bookmarked)) {
        clientFlowDebug(m_format.log.readingBookmarked);
        try {
            // The source is set only after the bytes have loaded, so the test of `loaded.source`
            // further down also tells whether loading succeeded.
            loaded.bytes = loadedBytes(*bookmarked);
            loaded.source = Source::bookmarkedFile;
            loaded.sourcePath = *bookmarked;
        } catch (...) {
            // Not final yet: a default file that loads makes up for a bookmarked one that does
            // not.
            failure = std::current_exception();
            failedPath = *bookmarked;
            clientFlowError(m_format.log.bookmarkedLoadFailed, failure);
        }
        if (loaded.source == Source::bookmarkedFile) {
            clientFlowDebug(m_format.log.loadedBookmarked);
            clientFlowDebug(m_format.log.refreshingBookmark);
            try {
                // The file has loaded by now, so a failure to renew the bookmark is logged and the
                // result is returned all the same.
                saveBookmark(*bookmarked);
            } catch (...) {
                clientFlowError(m_format.log.bookmarkedLoadFailed, std::current_exception());
            }
            co_return loaded;
        }
    }

    clientFlowDebug(m_format.log.loadingDefault);
    const QString defaultPath = m_dependencies.defaultConfigPath;
    if (QFileInfo::exists(defaultPath)) {
        try {
            loaded.bytes = loadedBytes(defaultPath);
            loaded.source = Source::defaultFile;
            loaded.sourcePath = defaultPath;
        } catch (...) {
            failure = std::current_exception();
            failedPath = defaultPath;
            clientFlowError(m_format.log.defaultLoadFailed, failure);
        }
        if (loaded.source == Source::defaultFile) {
            clientFlowDebug(m_format.log.loadedDefault);
            clientFlowDebug(m_format.log.bookmarkingDefault);
            try {
                // From now on the bookmark leads to this file, also in place of an earlier one
                // whose file was missing or could not be loaded.
                saveBookmark(defaultPath);
            } catch (const std::exception&) {
                // The file loaded all the same; the bookmark is only a shortcut for later runs.
            }
            co_return loaded;
        }
    } else {
        clientFlowDebug(m_format.log.defaultMissing);
    }

    // If the bookmarked file is broken and the default one is missing, the alert names the
    // bookmarked file; if both are broken, it names the default file. Going on as though nothing
    // had been found would let the flow set up a new configuration beside one the person already
    // has.
    if (!failedPath.isEmpty()) {
        auto reporting = reportUnloadable(prompts, failedPath);
        co_await std::move(reporting);
        // Thrown again after the alert, so configure() still sees the cause and can offer to grant
        // access if the read was denied.
        std::rethrow_exception(failure);
    }

    clientFlowInfo(m_format.log.nothingFound);
    co_return loaded;
}

// A case that has written the file returns; a case that breaks out of the switch continues to the
// save panel.
QCoro::Task<> ClientConfigurationFlow::writeConfiguration(Loaded loaded, ConfigurationPrompts& prompts) {
    // The reference points into `loaded`, a by-value parameter kept in the coroutine frame, so it
    // stays valid across the awaits.
    const QString& launcherPath = loaded.launcherPath;
    switch (loaded.source) {
    case Source::bookmarkedFile:
        // Checked before writing, so the person is told that the file is read-only. A file that
        // has vanished since it was loaded is not a regular file any more and passes on to
        // writeMerged().
        if (QFileInfo(loaded.sourcePath).isFile() && !clientFlowIsWritableFile(loaded.sourcePath))
            throw UnmergeableConfigurationError(readOnlyText(loaded.sourcePath));
        try {
            auto writing = writeMerged(prompts, loaded.sourcePath, launcherPath);
            co_await std::move(writing);
        } catch (...) {
            clientFlowError(m_format.log.bookmarkedWriteFailed,
                            std::current_exception());
            // A bookmarked file that was loaded gets no save panel: its write error goes up to
            // configure() and ends the flow.
            throw;
        }
        co_return;
    case Source::defaultFile: {
        // A file the person made read-only stays so: no other place is offered for it.
        if (!clientFlowIsWritableFile(loaded.sourcePath)) throw UnmergeableConfigurationError(readOnlyText(loaded.sourcePath));
        auto writing = writeMergedOrFallBack(prompts, loaded.sourcePath, launcherPath, m_format.log.defaultWriteFailed);
        if (co_await std::move(writing)) co_return;
        // The write itself failed, so the save panel offers another place.
        break;
    }
    case Source::none:
        // Nothing was found to load: the bookmarked place if its file is gone, else the default place
        // when it can be written (there is no sandbox here to grant access to it through a panel).
        if (const std::optional<QString> bookmarked = bookmarkedPath(); bookmarked && !QFileInfo::exists(*bookmarked)) {
            // Puts the file back where the bookmark says it was. The bookmark is resolved again
            // here because a result without a source carries no path.
            auto writing = writeMergedOrFallBack(prompts, *bookmarked, launcherPath,
                                                 m_format.log.bookmarkedWriteFailed);
            if (co_await std::move(writing)) co_return;
        } else if (canCreateOrUpdate(m_dependencies.defaultConfigPath)) {
            auto writing = writeMergedOrFallBack(prompts, m_dependencies.defaultConfigPath, launcherPath,
                                                 m_format.log.defaultWriteFailed);
            if (co_await std::move(writing)) co_return;
        }
        // Reached when no known place can be written or the attempt failed; neither is an error
        // yet, since the person can still choose a place.
        break;
    }

    clientFlowDebug(m_format.log.showingSavePanel);
    ConfigurationPrompts::FilePanel save = panel(m_format.savePanelMessage, QStringLiteral("Set Up"));
    save.fileName = m_format.fileName;
    save.canCreateFolders = true;
    save.showsHiddenFiles = m_format.savePanelShowsHiddenFiles;
    auto choosing = prompts.chooseSaveLocation(std::move(save));
    const std::optional<QString> chosen = co_await std::move(choosing);
    // No value and an empty path both mean that no place was chosen. Consent was already given at
    // this point, so this is raised as an error and not treated as a quiet cancel.
    if (!chosen || chosen->isEmpty()) {
        clientFlowError(m_format.log.noLocation);
        throw NoConfigurationLocationError();
    }
    try {
        clientFlowDebug(m_format.log.writingSelected);
        auto writing = writeMerged(prompts, *chosen, launcherPath);
        co_await std::move(writing);
        clientFlowDebug(m_format.log.bookmarkingSelected);
        // A failure here is not swallowed as it is for the default file: a place picked in the
        // panel can be anywhere, and only the bookmark leads the next run back to it.
        saveBookmark(*chosen);
    } catch (...) {
        clientFlowError(m_format.log.selectedWriteFailed, std::current_exception());
        throw;
    }
}

// The strings are taken by value because the coroutine may be suspended at an alert; its own
// copies stay valid whatever happens to the caller's.
QCoro::Task<> ClientConfigurationFlow::writeMerged(ConfigurationPrompts& prompts, QString path, QString launcherPath) {
    // What is there now is merged, whatever was loaded before the question: the person may have saved
    // the file meanwhile, or chosen one in the panel that holds their own servers.
    std::optional<QByteArray> existing;
    // exists() follows links and is false for a link whose target is gone. The second test sends
    // such a link through the load too, so it is not mistaken for a free place.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        std::exception_ptr failure;
        try {
            // `existing` stays without a value only when nothing is at the path, which tells
            // merged() that there is no content to keep.
            existing = loadedBytes(path);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            clientFlowError(QStringLiteral("Failed to load the configuration to update"), failure);
            auto reporting = reportUnloadable(prompts, path);
            co_await std::move(reporting);
            // The wrapper type matters: as a plain ConfigurationFileError this failure would be
            // caught by writeMergedOrFallBack() as a failed write, and the save panel would open
            // for a file that merely could not be read.
            throw UnloadableConfigurationError(failure);
        }
    }
    // The merge is complete before write() is called, so a merge that throws leaves the file
    // untouched.
    ConfigurationFile::write(m_format.merged(existing, launcherPath), path, m_format.fileLog);
    clientFlowInfo(m_format.log.saved);
}

// Returns true once the file is written and false only for a ConfigurationFileError, which the
// caller answers with the save panel. Other exceptions pass through and end the flow.
QCoro::Task<bool> ClientConfigurationFlow::writeMergedOrFallBack(ConfigurationPrompts& prompts, QString path,
                                                                 QString launcherPath, QString failureMessage) {
    try {
        auto writing = writeMerged(prompts, path, launcherPath);
        co_await std::move(writing);
    } catch (const ConfigurationFileError&) {
        // A write that failed leaves the file as it was; the save panel offers another place. (A file
        // that could not be read, or a merge the format refuses, stops the flow instead.)
        clientFlowError(failureMessage, std::current_exception());
        co_return false;
    }
    try {
        saveBookmark(path);
    } catch (const std::exception&) {
        // Written all the same; the next run finds the file at its place again.
    }
    co_return true;
}

// Judges the place without creating anything. Something already there must be a regular file that
// can be read and written, since its content will be merged; a link without a target fails the
// access test.
bool ClientConfigurationFlow::canCreateOrUpdate(const QString& path) {
    const QFileInfo file(path);
    if (file.exists() || file.isSymLink()) return clientFlowIsAccessible(path, R_OK | W_OK) && file.isFile();
    // The nearest folder that exists must let a file (and the folders between) be made in it.
    QFileInfo folder(file.absolutePath());
    while (!folder.exists() && !folder.isRoot()) folder = QFileInfo(folder.absolutePath());
    // For /home/u/.config/App/x.json with no App folder, the walk stops at /home/u/.config, and
    // that folder is tested. W_OK allows a new entry in it and X_OK allows reaching what is
    // inside; isDir() refuses a plain file standing where a folder is needed.
    return folder.isDir() && clientFlowIsAccessible(folder.absoluteFilePath(), W_OK | X_OK);
}

// Only shows the alert. The callers throw afterwards, which is what keeps the file from being
// written over. The format's steps continue the numbered list after step 1.
QCoro::Task<> ClientConfigurationFlow::reportUnloadable(ConfigurationPrompts& prompts, QString path) {
    ConfigurationPrompts::Alert alert{
        QStringLiteral("Configuration Loading Error"),
        QStringLiteral("The existing ") + m_format.clientName +
            QStringLiteral(" configuration file exists but couldn't be loaded:\n\nTo avoid overwriting your "
                           "existing configuration, please:\n1. Check file permissions on: ") +
            path + m_format.loadingErrorSteps,
        ConfigurationPrompts::AlertStyle::critical,
        {QStringLiteral("OK")}};
    auto showing = prompts.showAlert(std::move(alert));
    co_await std::move(showing);
}

QCoro::Task<> ClientConfigurationFlow::requestAccess(ConfigurationPrompts& prompts, QString deniedPath) {
    prompts.bringToFront();
    ConfigurationPrompts::Alert alert{QStringLiteral("Permission Required"),
                                      QStringLiteral("Glimmerdeck needs access to your ") + m_format.clientName +
                                          QStringLiteral(" configuration file to add the server settings.\n\n"
                                                         "Location: ") +
                                          deniedPath,
                                      ConfigurationPrompts::AlertStyle::warning,
                                      {QStringLiteral("Grant Access"), QStringLiteral("Cancel")}};
    auto asking = prompts.showAlert(std::move(alert));
    // Declining ends the flow without a further alert, because the error has been handled by
    // asking.
    if (co_await std::move(asking) != 0) co_return;
    auto choosing = chooseConfigurationFile(prompts);
    co_await std::move(choosing);
}

// Returns the reason to show the person, or no value when the file is accepted. The name is
// compared exactly and before the file is opened, so a wrong choice is turned down unread.
std::optional<QString> ClientConfigurationFlow::refusalOf(const QString& path) const {
    if (QFileInfo(path).fileName() != m_format.fileName) {
        return QStringLiteral("%1 keeps its configuration in a file named %2.").arg(m_format.clientName, m_format.fileName);
    }
    try {
        // The merge below is a trial run: its result is thrown away, and "/" merely fills the
        // place of the launcher path. What counts is whether it throws, as a file can pass the
        // load check and still have no room for the entry.
        const QByteArray bytes = loadedBytes(path);
        // A file the entry cannot be merged into holds no configuration of the client's either.
        (void)m_format.merged(bytes, QStringLiteral("/"));
    } catch (const std::exception&) {
        return QStringLiteral("The chosen file cannot be read as a %1 configuration.").arg(m_format.clientName);
    }
    return std::nullopt;
}

QCoro::Task<> ClientConfigurationFlow::chooseConfigurationFile(ConfigurationPrompts& prompts) {
    ConfigurationPrompts::FilePanel open =
        panel(QStringLiteral("Please select your ") + m_format.clientName +
                  QStringLiteral(" configuration file to grant access:"),
              QStringLiteral("Grant Access"));
    // Lets the person reach a file that lies below a dot folder such as .config.
    open.showsHiddenFiles = true;
    auto choosing = prompts.chooseExistingFile(std::move(open));
    const std::optional<QString> chosen = co_await std::move(choosing);
    // Unlike a dismissed save panel, closing this one ends quietly: nothing has been promised or
    // changed.
    if (!chosen || chosen->isEmpty()) co_return;
    // Only the client's own file is remembered: any other would be written over on the next run.
    if (const std::optional<QString> refusal = refusalOf(*chosen)) {
        clientFlowError(QStringLiteral("Refused the selected file: it is not the ") + m_format.clientName +
                        QStringLiteral(" configuration"));
        ConfigurationPrompts::Alert alert{QStringLiteral("Not the ") + m_format.clientName + QStringLiteral(" Configuration"),
                                          *refusal + QStringLiteral(" Nothing was changed."),
                                          ConfigurationPrompts::AlertStyle::critical,
                                          {}};
        auto showing = prompts.showAlert(std::move(alert));
        co_await std::move(showing);
        co_return;
    }
    bool saved = false;
    try {
        // Must succeed before the retry: configure() takes no path and finds the chosen file
        // through this bookmark alone.
        saveBookmark(*chosen);
        saved = true;
    } catch (...) {
        clientFlowError(QStringLiteral("Failed to save security-scoped access"), std::current_exception());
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
    clientFlowInfo(QStringLiteral("Successfully granted access to the ") + m_format.clientName +
                   QStringLiteral(" configuration"));
    // Starts the whole flow again, with the launcher, the loading and the set-up question. A new
    // failure may lead back here, but each round needs another choice from the person, so the
    // calls cannot repeat by themselves.
    auto again = configure(prompts);
    co_await std::move(again);
}

} // namespace glimmerdeck::assistant
