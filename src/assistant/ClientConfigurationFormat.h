#pragma once

#include "assistant/ConfigurationFile.h"
#include "core/GlimmerdeckError.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace glimmerdeck::assistant {

// The person's file is left as it is for a reason they can mend (it is read-only, or holds the servers
// in a form that cannot take the entry); the configuration-error alert says which.
class UnmergeableConfigurationError : public GlimmerdeckError {
public:
    using GlimmerdeckError::GlimmerdeckError;
};

// What sets one assistant client's configuration file apart for ClientConfigurationFlow: the file's
// format, how this app's server is merged into it, and the client's wording in the flow's questions.
struct ClientConfigurationFormat {
    // As the questions name the client ("Claude Desktop").
    QString clientName;
    // The settings key of the bookmark of the file in use.
    QString bookmarkKey;
    // The name the save panel proposes.
    QString fileName;
    // The only files the panels offer ("JSON (*.json)").
    QString nameFilter;

    // The set-up question: its title, and its text for the file that will change ("update" or
    // "create") and the launcher the entry will start.
    QString setUpTitle;
    std::function<QString(bool updates, const QString& location, const QString& launcherPath)> setUpText;
    // What follows "1. Check file permissions on: <file>" when an existing file cannot be loaded.
    QString loadingErrorSteps;
    QString savePanelMessage;
    bool savePanelShowsHiddenFiles = false;

    // The flow's log lines as this client's configuration words them; an empty line is not logged.
    struct LogLines {
        QString cancelled = {};             // debug, the set-up question declined
        QString confirmed = {};             // debug, "Set Up" chosen
        QString updated = {};               // info, the file written
        QString creatingServer = {};        // debug, before the launcher is installed
        QString noBookmarkedFile = {};      // debug, no bookmark to load from
        QString loadingBookmarked = {};     // debug
        QString bookmarkedMissing = {};     // debug, no file where the bookmark points
        QString readingBookmarked = {};     // debug, before the bookmarked file is read
        QString loadedBookmarked = {};      // debug, the bookmarked file read as a JSON object
        QString refreshingBookmark = {};    // debug, before its bookmark is stored again
        QString bookmarkedLoadFailed = {};  // error, followed by " (<error>)"
        QString loadingDefault = {};        // debug
        QString loadedDefault = {};         // debug, the default file read as a JSON object
        QString bookmarkingDefault = {};    // debug, before its bookmark is stored
        QString defaultMissing = {};        // debug, no default file
        QString defaultLoadFailed = {};     // error, followed by " (<error>)"
        QString nothingFound = {};          // info, a new configuration is made
        QString bookmarkedWriteFailed = {}; // error, followed by " (<error>)"
        QString defaultWriteFailed = {};    // error, followed by " (<error>)"
        QString showingSavePanel = {};      // debug
        QString writingSelected = {};       // debug, before the write to the place chosen in the save panel
        QString bookmarkingSelected = {};   // debug, before that place's bookmark is stored
        QString selectedWriteFailed = {};   // error, followed by " (<error>)"
        QString noLocation = {};            // error, the save panel cancelled
        QString saved = {};                 // info, after every write of the file
    };
    LogLines log;
    // The file and bookmark steps' lines.
    ConfigurationFile::LogLines fileLog;

    // Throws what makes the bytes of an existing file unusable: they are not written back.
    std::function<void(const QByteArray& bytes)> requireLoadable;
    // The file's new bytes with this app's server entry starting `launcherPath`; `existing` is none
    // for a new file. Throws what forbids the write.
    std::function<QByteArray(const std::optional<QByteArray>& existing, const QString& launcherPath)> merged;
};

} // namespace glimmerdeck::assistant
