#pragma once

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace glimmerdeck {

// What the app asks of the desktop: open an address with its handler (a "mailto" draft in the mail
// client) and show a file selected in the file manager. Main thread only. Tests use a recording fake.
class DesktopWorkspace {
public:
    virtual ~DesktopWorkspace() = default;
    // Whether a handler accepted the address.
    virtual bool openUrl(const QUrl& url) = 0;
    virtual void revealInFileManager(const QString& filePath) = 0;

    static std::shared_ptr<DesktopWorkspace> live();
};

// Opens addresses through the desktop's handlers; reveals through the file manager's
// org.freedesktop.FileManager1.ShowItems on the session bus, else opens the containing folder.
class LiveDesktopWorkspace final : public DesktopWorkspace {
public:
    using UrlOpener = std::function<bool(const QUrl&)>;

    // The session bus and the desktop's URL handlers.
    LiveDesktopWorkspace();
    // A given bus and opener (tests: a private bus and a recording opener).
    LiveDesktopWorkspace(QDBusConnection bus, UrlOpener opener);

    bool openUrl(const QUrl& url) override;
    void revealInFileManager(const QString& filePath) override;

private:
    QDBusConnection m_bus;
    UrlOpener m_opener;
};

} // namespace glimmerdeck
