/*
 * Finds a command by testing one candidate path per folder, without starting a shell or the
 * command. searchFolders() turns the environment, the home folder and npm's settings into an
 * ordered list without duplicates, and locate() returns the first match in it. answerWithin() runs
 * any such search on the pool and limits how long the caller waits, not how long the search runs.
 */
#include "assistant/CommandLocator.h"

#include "core/CancellationToken.h"
#include "core/Executor.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace glimmerdeck::assistant {

namespace {

// The buffer doubles from 16384 bytes while the call reports ERANGE, at most six times, to
// 1048576; if that is still too small, the result is empty. An unknown user gives status 0 with a
// null `found`, hence the separate test. The entry's strings lie inside `scratch`, so the path is
// decoded before returning.
QString commandLocatorPasswdHome() {
    std::vector<char> scratch(16384);
    passwd entry{};
    passwd* found = nullptr;
    int status = 0;
    while ((status = ::getpwuid_r(::geteuid(), &entry, scratch.data(), scratch.size(), &found)) == ERANGE &&
           scratch.size() < (1u << 20))
        scratch.resize(scratch.size() * 2);
    if (status != 0 || found == nullptr || found->pw_dir == nullptr) return {};
    return QFile::decodeName(found->pw_dir);
}

// The "prefix" setting of an npmrc file, with a leading "~/" or "$HOME"/"${HOME}" taken as the home.
QString commandLocatorNpmrcPrefix(const QString& home) {
    QFile npmrc(home + QStringLiteral("/.npmrc"));
    // A missing or unreadable file gives an empty prefix, which addBinOf() skips.
    if (!npmrc.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QString prefix;
    while (!npmrc.atEnd()) {
        const QString line = QString::fromUtf8(npmrc.readLine()).trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The key must match exactly, so a commented-out line or a longer key is passed over. The
        // loop doesn't stop at a match: with several prefix lines, the last one wins.
        if (equals < 0 || line.left(equals).trimmed() != QLatin1String("prefix")) continue;
        prefix = line.mid(equals + 1).trimmed();
        // The length test keeps a single quote character from being taken for both ends of a pair.
        if (prefix.size() >= 2 && (prefix.front() == QLatin1Char('"') || prefix.front() == QLatin1Char('\'')) &&
            prefix.back() == prefix.front())
            prefix = prefix.mid(1, prefix.size() - 2);
    }
    // With the home /home/u, "~/npm" becomes /home/u/npm, while "~other/npm" and "$HOMEDIR/npm"
    // stay as they are because the form must end the text or be followed by a slash. The loop
    // stops after one replacement, so the inserted home is not expanded again.
    for (const QString& homeForm : {QStringLiteral("~"), QStringLiteral("${HOME}"), QStringLiteral("$HOME")}) {
        if (prefix == homeForm || prefix.startsWith(homeForm + QLatin1Char('/'))) {
            prefix = home + prefix.mid(homeForm.size());
            break;
        }
    }
    return prefix;
}

bool commandLocatorIsExecutableFile(const QString& path) {
    // stat() follows symbolic links, so a link to an executable counts. The regular-file test
    // excludes folders, for which X_OK only means they can be entered.
    const QByteArray local = QFile::encodeName(path);
    struct stat status {};
    return ::stat(local.constData(), &status) == 0 && S_ISREG(status.st_mode) && ::access(local.constData(), X_OK) == 0;
}

} // namespace

QStringList CommandLocator::searchFolders(const QProcessEnvironment& environment) {
    const QString environmentHome = environment.value(QStringLiteral("HOME"));
    const QString home = environmentHome.isEmpty() ? commandLocatorPasswdHome() : environmentHome;
    QStringList folders;
    const auto add = [&folders](const QString& folder) {
        // Relative entries are dropped, including the empty ones in a search path, which would
        // mean the current folder. A folder named twice keeps its first, higher place.
        if (folder.startsWith(QLatin1Char('/')) && !folders.contains(folder)) folders.append(folder);
    };
    const auto addBinOf = [&add](const QString& prefix) {
        if (!prefix.isEmpty()) add(prefix + QStringLiteral("/bin"));
    };

    // The order decides which copy wins: a command in the user's .local/bin is found before one
    // that only the search path leads to.
    add(home + QStringLiteral("/.local/bin"));
    add(QStringLiteral("/usr/local/bin"));
    add(QStringLiteral("/usr/bin"));

    // The lower-case variable is used only when the upper-case one is absent; set but empty, the
    // latter adds nothing.
    addBinOf(environment.value(QStringLiteral("NPM_CONFIG_PREFIX"), environment.value(QStringLiteral("npm_config_prefix"))));
    addBinOf(commandLocatorNpmrcPrefix(home));
    addBinOf(home + QStringLiteral("/.npm-global"));

    const QString nvm = environment.value(QStringLiteral("NVM_DIR"), home + QStringLiteral("/.nvm"));
    const QDir versions(nvm + QStringLiteral("/versions/node"));
    // A missing nvm folder gives an empty list. Versions come in text order, v18 ahead of v20, and
    // those without a bin folder are left out.
    for (const QString& version : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        const QString bin = versions.filePath(version) + QStringLiteral("/bin");
        if (QFileInfo(bin).isDir()) add(bin);
    }

    addBinOf(environment.value(QStringLiteral("VOLTA_HOME"), home + QStringLiteral("/.volta")));

    // The fallback applies only when PATH is absent. A PATH that is set but empty splits into one
    // empty entry, which add() drops.
    const QString path = environment.contains(QStringLiteral("PATH")) ? environment.value(QStringLiteral("PATH"))
                                                                        : QStringLiteral("/usr/bin:/bin");
    for (const QString& entry : path.split(QLatin1Char(':'))) add(entry);
    return folders;
}

std::optional<QString> CommandLocator::locate(const QString& name, const QProcessEnvironment& environment) {
    // A slash would let the candidate leave the folder being searched, and the other refused names
    // would point to the folder itself or its parent.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return std::nullopt;
    for (const QString& folder : searchFolders(environment)) {
        const QString candidate = folder + QLatin1Char('/') + name;
        if (commandLocatorIsExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> CommandLocator::locateOnPool(QString name, std::shared_ptr<Clock> clock,
                                                                 QProcessEnvironment environment) {
    auto answer = answerWithin([name, environment] { return locate(name, environment); }, std::move(clock), lookupTimeout);
    co_return co_await std::move(answer);
}

QCoro::Task<std::optional<QString>> CommandLocator::answerWithin(std::function<std::optional<QString>()> search,
                                                                 std::shared_ptr<Clock> clock, Nanoseconds timeout) {
    // Shared with the pool item, which may outlive this coroutine when it stays stuck past the time-out.
    struct Run {
        std::mutex mutex;
        std::optional<QString> found;
        CancellationSource answered;
    };
    const auto run = std::make_shared<Run>();
    Executor::pool().post([run, search = std::move(search)] {
        std::optional<QString> found = search();
        {
            const std::lock_guard lock(run->mutex);
            run->found = std::move(found);
        }
        // Comes after the result is stored, because this call wakes the waiting coroutine, which
        // then reads it.
        run->answered.cancel();
    });
    bool answered = false;
    try {
        // The sleep works in reverse: being cancelled means the search has answered, and running
        // to its end means the time is up.
        auto waiting = clock->sleep(timeout, run->answered.token());
        co_await std::move(waiting);
    } catch (const CancellationError&) {
        answered = true;
    }
    std::optional<QString> found;
    // The result is read only after an answer. After a time-out it stays empty, even if the search
    // finishes a moment later.
    if (answered) {
        const std::lock_guard lock(run->mutex);
        found = run->found;
    }
    co_return found;
}

} // namespace glimmerdeck::assistant
