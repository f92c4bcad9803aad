#pragma once

#include "core/GlimmerdeckError.h"

#include <QLocalServer>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace glimmerdeck::app {

class SingleInstanceError : public GlimmerdeckError {
public:
    using GlimmerdeckError::GlimmerdeckError;
};

// One running app per user: the first start listens on a local socket in the private temporary
// folder; a later start hands it the URLs it was given (or asks it to show its window) and ends.
// A request is the URLs, fully encoded, one a line, or the word "show", or empty; at most 64 KiB. A
// connection sending more is dropped unread, so no other program can make the app hold more.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role { primary, forwarded };
    static constexpr qsizetype maximumRequestBytes = 64 * 1024;

    // `folder` is the private temporary folder (mode 0700), which keeps other users out.
    explicit SingleInstance(QString folder, QObject* parent = nullptr);

    // Needs the application object. Forwards `urls` to a running instance (none: "show", unless
    // `asksToShow` is false, when the running instance is told nothing), or else becomes the running
    // instance. Throws SingleInstanceError when the request is too long, or when it can neither reach a
    // running instance nor listen.
    Role claimOrForward(const QStringList& urls, bool asksToShow = true);

    QString socketPath() const;

Q_SIGNALS:
    void openURLRequested(const QUrl& url);
    void showRequested();

private:
    void accept();
    void deliver(const QByteArray& request);

    QString m_folder;
    QLocalServer m_server;
};

} // namespace glimmerdeck::app
