#pragma once

#include "ui/models/LibraryViewModelRig.h"

#include "support/TestImages.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace glimmerdeck::ui::test {

// The library rig with a Desktop that the user's folder settings under the test's home name, so the
// real Desktop lookup finds the test's folder.
class DesktopUserDirsRig : public LibraryViewModelRig {
protected:
    // The Desktop entry of the user's folder settings, relative to the home folder.
    void pointDesktopAt(const QString& relative) {
        glimmerdeck::test::writeBytes(path(QStringLiteral("config/user-dirs.dirs")),
                                      QStringLiteral("XDG_DESKTOP_DIR=\"$HOME/%1\"\n").arg(relative).toUtf8());
    }
    QString desktopPath(const QString& relative = {}) const {
        const QString desktop = path(QStringLiteral("home/Desktop"));
        return relative.isEmpty() ? desktop : desktop + QLatin1Char('/') + relative;
    }
    QUrl desktopURL() const { return QUrl::fromLocalFile(desktopPath()); }
    static QString screenshotName(int index) {
        return QStringLiteral("Screenshot 2024-05-01 at 10.00.%1.png").arg(index);
    }
    // Real PNG files with default screenshot names, in name order.
    QList<QUrl> writeDesktopScreenshots(int count) {
        QList<QUrl> files;
        for (int i = 1; i <= count; ++i) {
            glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(12, 8), desktopPath(screenshotName(i)), "png");
            files.append(QUrl::fromLocalFile(desktopPath(screenshotName(i))));
        }
        return files;
    }
};

} // namespace glimmerdeck::ui::test
