/*
 * Checks the function that decides whether a request path lies in a proper worker workspace,
 * calling it directly without starting a worker. It returns the workspace folder for an accepted
 * path and nothing for a refused one. The fixture creates real folders, modes and links under a
 * temporary root, since the decision depends on the state of the disk as well as on the text of
 * the path.
 */
#include "worker/WorkerWorkspace.h"

#include "support/TempRoot.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace glimmerdeck::worker {
namespace {

class WorkerWorkspaceTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        m_tempRoot = paths().privateTempDir();
    }

    QString inTemp(const QString& relative) const { return m_tempRoot + QLatin1Char('/') + relative; }

    // A workspace folder with a request file, at `relative` inside the temporary root.
    QString makeWorkspace(const QString& relative, mode_t mode = 0700) const {
        const QString folder = inTemp(relative);
        EXPECT_TRUE(QDir().mkpath(folder));
        // Sets the mode explicitly, because what mkpath creates depends on the umask. For a nested
        // path only the innermost folder gets it.
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        QFile request(folder + QStringLiteral("/request.json"));
        // The file is left empty: these tests are about its place, not its content.
        EXPECT_TRUE(request.open(QIODevice::WriteOnly));
        return folder;
    }

    QString m_tempRoot;
};

// Each folder below differs from a valid workspace in one respect, and each holds a request file,
// so a refusal cannot be put down to a missing file.
TEST_F(WorkerWorkspaceTest, AcceptsOnlyARequestDirectlyInAPrivateWorkspace) {
    const QString uuid = QStringLiteral("Glimmerdeck-Visual-Worker-0F6B2A3C-1D2E-4F50-8A9B-C0D1E2F3A4B5");
    const QString workspace = makeWorkspace(uuid);
    const QString bare = makeWorkspace(QStringLiteral("Glimmerdeck-Visual-Worker-"));
    makeWorkspace(QStringLiteral("Other-Folder"));
    // The prefix is compared with its case, so this name does not count.
    makeWorkspace(QStringLiteral("glimmerdeck-visual-worker-LOWER"));
    makeWorkspace(QStringLiteral("Glimmerdeck-Visual-Worker-OPEN"), 0755);
    makeWorkspace(QStringLiteral("Glimmerdeck-Visual-Worker-OUTER/Glimmerdeck-Visual-Worker-INNER"));
    // Lets "side/../" lead through a folder that exists.
    ASSERT_TRUE(QDir().mkdir(inTemp(QStringLiteral("side"))));
    ASSERT_TRUE(QFile::link(workspace, inTemp(QStringLiteral("Glimmerdeck-Visual-Worker-LINK"))));
    // The same temporary root reached through a linked name.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("run")), path(QStringLiteral("alias"))));
    const QString throughAlias = path(QStringLiteral("alias/glimmerdeck/")) + uuid + QStringLiteral("/request.json");

    // The expected value is the cleaned workspace path: "side/../" and "/./" in a request must not
    // appear in it. A trailing "/.." after the request name leads back to the folder and so names
    // no request. The path by "run/" skips the private folder, and the one by "alias" reaches the
    // right file under a root spelled differently.
    const struct {
        QString request;
        std::optional<QString> expected;
    } cases[] = {
        {inTemp(uuid + QStringLiteral("/request.json")), workspace},
        {inTemp(QStringLiteral("side/../") + uuid + QStringLiteral("/./request.json")), workspace},
        {inTemp(QStringLiteral("Glimmerdeck-Visual-Worker-/request.json")), bare},
        {inTemp(uuid + QStringLiteral("/Request.json")), std::nullopt},
        {inTemp(uuid + QStringLiteral("/request.JSON")), std::nullopt},
        {inTemp(uuid + QStringLiteral("/request.json/..")), std::nullopt},
        {inTemp(uuid), std::nullopt},
        {inTemp(QStringLiteral("Glimmerdeck-Visual-Worker-OUTER/Glimmerdeck-Visual-Worker-INNER/request.json")),
         std::nullopt},
        {inTemp(QStringLiteral("Other-Folder/request.json")), std::nullopt},
        {inTemp(QStringLiteral("glimmerdeck-visual-worker-LOWER/request.json")), std::nullopt},
        {inTemp(QStringLiteral("Glimmerdeck-Visual-Worker-OPEN/request.json")), std::nullopt},
        {inTemp(QStringLiteral("Glimmerdeck-Visual-Worker-LINK/request.json")), std::nullopt},
        {inTemp(QStringLiteral("Glimmerdeck-Visual-Worker-MISSING/request.json")), std::nullopt},
        {throughAlias, std::nullopt},
        {path(QStringLiteral("run/")) + uuid + QStringLiteral("/request.json"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validateWorkerWorkspace(c.request, m_tempRoot), c.expected) << c.request.toStdString();
    }
}

// The result has to be absolute even when the request is just a file name.
TEST_F(WorkerWorkspaceTest, ARelativePathIsTakenFromTheCurrentFolder) {
    const QString workspace = makeWorkspace(QStringLiteral("Glimmerdeck-Visual-Worker-REL"));
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(inTemp(QStringLiteral("Glimmerdeck-Visual-Worker-REL"))));
    const auto accepted = validateWorkerWorkspace(QStringLiteral("request.json"), m_tempRoot);
    // From inside the workspace this names a file in the temporary root itself, which is not a
    // workspace.
    const auto refused = validateWorkerWorkspace(QStringLiteral("../request.json"), m_tempRoot);
    // The current folder belongs to the whole process, so it is put back before the results are
    // checked.
    ASSERT_TRUE(QDir::setCurrent(saved));
    EXPECT_EQ(accepted, workspace);
    EXPECT_EQ(refused, std::nullopt);
}

TEST_F(WorkerWorkspaceTest, RefusesAWorkspaceOwnedBySomeoneElse) {
    // Only root may give a folder away with chown, so other users skip this test.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    const QString workspace = makeWorkspace(QStringLiteral("Glimmerdeck-Visual-Worker-FOREIGN"));
    const QString request = workspace + QStringLiteral("/request.json");
    // Accepted before the change of owner, which proves that the owner alone causes the refusal
    // below.
    ASSERT_EQ(validateWorkerWorkspace(request, m_tempRoot), workspace);
    ASSERT_EQ(::chown(QFile::encodeName(workspace).constData(), ::geteuid() + 4242, ::getegid()), 0);
    EXPECT_EQ(validateWorkerWorkspace(request, m_tempRoot), std::nullopt);
}

TEST_F(WorkerWorkspaceTest, TheRootComesFromTheInheritedEnvironment) {
    const QString workspace = makeWorkspace(QStringLiteral("Glimmerdeck-Visual-Worker-ENV"));
    const QString request = workspace + QStringLiteral("/request.json");
    // Without a second argument the root is worked out from the environment, as in the worker
    // program.
    EXPECT_EQ(validateWorkerWorkspace(request), workspace);

    // Another runtime folder names another private root, which does not hold this workspace.
    const QString otherRuntime = path(QStringLiteral("other-run"));
    ASSERT_TRUE(QDir().mkdir(otherRuntime));
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(otherRuntime).constData(), 1);
    // The same path, still intact on disk, is now refused because the root is looked up again on
    // this call and not kept from the first.
    EXPECT_EQ(validateWorkerWorkspace(request), std::nullopt);
}

} // namespace
} // namespace glimmerdeck::worker
