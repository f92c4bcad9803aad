#pragma once

#include <QString>
#include <QTemporaryDir>

namespace glimmerdeck::test {

// HOME and the XDG folders of this process pointed into a fresh temporary folder, and the session and
// system buses at addresses where nothing answers, so that nothing the process does reaches the
// user's real files, settings or desktop. Made before Qt reads any of them (before the application
// object); the folder goes with the object. No test framework: the search evaluation uses it too.
class PrivateHome {
public:
    PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    // False when the temporary folder could not be made; nothing was changed then.
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace glimmerdeck::test
