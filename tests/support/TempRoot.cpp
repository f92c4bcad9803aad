#include "support/TempRoot.h"

#include <QDir>

#include <cstdlib>
#include <filesystem>

namespace glimmerdeck::test {

namespace {
const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME",
                                  "XDG_RUNTIME_DIR"};
const char* const kFolders[] = {"home", "data", "cache", "state", "config", "run"};
} // namespace

void TempRootTest::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    for (std::size_t i = 0; i < std::size(kVariables); ++i) {
        const char* current = std::getenv(kVariables[i]);
        m_savedEnv[kVariables[i]] = current ? std::optional<std::string>(current) : std::nullopt;
        const QString folder = m_dir.filePath(QString::fromLatin1(kFolders[i]));
        ASSERT_TRUE(QDir().mkpath(folder));
        ::setenv(kVariables[i], QFile::encodeName(folder).constData(), 1);
    }
    QFile::setPermissions(path(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TempRootTest::TearDown() {
    for (const auto& [name, value] : m_savedEnv) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    // By the entries' own bytes: QTemporaryDir lists names through Qt, which cannot remove one that is
    // not valid UTF-8. What this cannot remove (a folder made unwritable) QTemporaryDir still does.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(root()).toStdString()), ignored);
}

} // namespace glimmerdeck::test
