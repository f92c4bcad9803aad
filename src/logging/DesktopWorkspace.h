#pragma once

#include <QString>
#include <QUrl>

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
    bool openUrl(const QUrl& url) override;
    void revealInFileManager(const QString& filePath) override;
};

} // namespace glimmerdeck
