#pragma once

#include "core/AppPaths.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace glimmerdeck::test {

// A fresh temporary root per test; HOME and the XDG folders point into it for the test's length,
// so nothing a test does can reach the real home or settings.
class TempRootTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    AppPaths paths() const { return AppPaths::underRoot(root()); }

private:
    QTemporaryDir m_dir;
    std::map<std::string, std::optional<std::string>> m_savedEnv;
};

} // namespace glimmerdeck::test
