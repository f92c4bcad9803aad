#pragma once

#include "core/Clock.h"

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::assistant {

// Finds a command-line tool that lives in a per-user, package-manager or Node version-manager folder
// even when the app's own search path does not name that folder, by looking in the folders itself
// (no lookup child). No state between calls.
class CommandLocator {
public:
    // The folders searched, in this order, each once (exact text; the first occurrence wins):
    //  1. <home>/.local/bin, /usr/local/bin, /usr/bin;
    //  2. npm's global bin folders: <prefix>/bin for the prefix of NPM_CONFIG_PREFIX (or
    //     npm_config_prefix), then the "prefix" of <home>/.npmrc, then <home>/.npm-global/bin;
    //  3. the bin folder of every installed Node version under $NVM_DIR (else <home>/.nvm)
    //     "/versions/node", in name order, where that bin folder exists as a folder;
    //  4. $VOLTA_HOME (else <home>/.volta) + "/bin";
    //  5. the entries of PATH ("/usr/bin:/bin" when it is absent); empty and relative entries are
    //     left out, so the working folder is never searched.
    // The home folder is the environment's HOME when set and not empty, else the password database's
    // for the effective user.
    static QStringList searchFolders(const QProcessEnvironment& environment);

    // The path (not resolved through links) of the first executable regular file called `name` in
    // searchFolders(environment); none when there is none, or for a name that is empty, "." or "..",
    // or holds a '/'. Never throws. Reads the file system and may block on it: run it on the pool.
    static std::optional<QString> locate(const QString& name, const QProcessEnvironment& environment);

    // How long locateOnPool() waits for an answer: a hung mount on the search path must not hold
    // its caller up.
    static constexpr std::chrono::seconds lookupTimeout{5};

    // locate() on the shared pool, for the app's own environment unless one is given; none when no
    // answer came within lookupTimeout of `clock`. Resumes the awaiting coroutine on its own thread.
    static QCoro::Task<std::optional<QString>> locateOnPool(
        QString name, std::shared_ptr<Clock> clock,
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    // The pool run and time-out of locateOnPool() for any search: its answer, or none once `timeout`
    // of `clock` has passed first (the search then ends on its pool thread, unawaited).
    static QCoro::Task<std::optional<QString>> answerWithin(std::function<std::optional<QString>()> search,
                                                            std::shared_ptr<Clock> clock, Nanoseconds timeout);
};

} // namespace glimmerdeck::assistant
