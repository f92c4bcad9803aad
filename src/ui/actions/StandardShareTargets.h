#pragma once

#include "ui/actions/ShareTarget.h"
#include "ui/actions/WorkspaceActions.h"

#include <QClipboard>
#include <QList>
#include <QPointer>
#include <QString>

namespace glimmerdeck::ui {

// The share menu's entries, in menu order:
//  - "Copy Image": the first file's picture, decoded in full (upright) on the pool, then put on the
//    clipboard; when several copies overlap, only the last one asked for lands. A file that does not
//    decode leaves the clipboard alone and logs a warning.
//  - "Copy File Path": the files' paths, one a line, as the clipboard's text.
//  - "Show in Folder": one file-manager window with the files selected (the workspace's reveal).
//  - "Open in Default App": each file through the workspace's open.
//  - "Email as Attachment": the mail program run as a detached child process with an argument list
//    (never a shell), "--attach <path>" for each file; a program that does not start logs a warning.
// Every entry acts on local file URLs and returns at once.
class StandardShareTargets {
public:
    struct Dependencies {
        WorkspaceActions workspace;   // open and reveal; the live ones ask the desktop
        QPointer<QClipboard> clipboard; // the application's clipboard
        QString mailProgram = QStringLiteral("xdg-email"); // looked up on PATH at every use
    };

    static QList<ShareTarget> make(Dependencies dependencies);
};

} // namespace glimmerdeck::ui
