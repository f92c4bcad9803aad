#pragma once

#include "library/ScreenshotFileRevision.h"
#include "platform/fileattributes/ExtendedAttributes.h"
#include "sources/DesktopScreenshotOrganizer.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerdeck::test {

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small PNG that the screenshot test accepts as an image.
inline void writeScreenshot(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeImage(twoToneImage(8, 8), path, "png");
}

inline library::ScreenshotFileIdentity identityOf(const QString& path) {
    const auto revision = library::ScreenshotFileRevision::read(path);
    EXPECT_TRUE(revision) << path.toStdString();
    return revision ? revision->identity : library::ScreenshotFileIdentity{};
}

inline bool hasRenamedMarker(const QString& path) {
    return platform::readExtendedAttribute(path, sources::DesktopScreenshotOrganizer::kRenamedScreenshotAttribute,
                                           platform::LinkHandling::noFollow) == QByteArray(1, '\x01');
}

inline QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// A folder in which nothing can be renamed while this lives. The superuser ignores permission bits,
// so for root the folder gets the immutable attribute instead of losing its write permission.
class RefusingFolder {
public:
    explicit RefusingFolder(QString folder) : m_folder(std::move(folder)) {
        if (::geteuid() != 0) {
            m_applied = QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            if (!m_applied) m_reason = QStringLiteral("the folder's permissions could not be changed");
            return;
        }
        m_applied = setImmutable(true);
    }
    ~RefusingFolder() {
        if (!m_applied) return;
        if (::geteuid() != 0) {
            QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        } else {
            setImmutable(false);
        }
    }
    RefusingFolder(const RefusingFolder&) = delete;
    RefusingFolder& operator=(const RefusingFolder&) = delete;

    bool isRefusing() const { return m_applied; }
    // Why the folder could not be made to refuse (for a skipped test).
    std::string reason() const { return m_reason.toStdString(); }

private:
    bool setImmutable(bool on) {
        const int descriptor = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) {
            m_reason = QStringLiteral("the folder cannot be opened: ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (!done) {
            m_reason = QStringLiteral("running as root and the file system refuses the immutable attribute (") +
                       QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char(')');
        }
        ::close(descriptor);
        return done;
    }

    QString m_folder;
    bool m_applied = false;
    QString m_reason;
};

} // namespace glimmerdeck::test
