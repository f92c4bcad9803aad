// The assistant clients' install states as the app refreshes them when it becomes active, through the
// real install services, launcher and configuration files, in a home of the bench's own:
//  - BM_AssistantInstallRefresh: both clients present and configured; the main thread's CPU time from
//    the activation until both services have published their states (its waits for the pool cost no
//    CPU, so this is the time spent in the services' code plus the event loop's wake-ups), beside the
//    5 ms goal, and the activation call alone;
//  - BM_AssistantInstallDetectionWorstCase: neither client there, so every lookup folder is searched:
//    a PATH of 200 empty or missing folders, many nvm versions, many XDG data folders; each detection
//    timed on a pool thread, and Codex's through the main thread's awaited lookup too.
// Both count the child processes started while they measure (SIGCHLD plus living children): 0 is the
// only right answer.
#include "BenchFigures.h"

#include "assistant/ClaudeDesktopInstallService.h"
#include "assistant/CodexDesktopInstallService.h"
#include "assistant/CommandLocator.h"
#include "assistant/GlimmerdeckMCPLauncher.h"
#include "core/AsyncKit.h"
#include "core/Settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>
#include <vector>

namespace {

using glimmerdeck::assistant::ClaudeDesktopInstallService;
using glimmerdeck::assistant::ClaudeDesktopInstallState;
using glimmerdeck::assistant::CodexDesktopInstallService;
using glimmerdeck::assistant::CodexDesktopInstallState;
using glimmerdeck::assistant::GlimmerdeckMCPLauncher;

constexpr double assistantInstallGoalMs = 5.0;

// The variables the services and the lookup read, set for this process while the object lives and
// restored after, so nothing outside `root` is ever looked at or written.
class AssistantInstallBenchEnvironment {
public:
    // Each variable is recorded before it is cleared, and a variable that is set but empty is
    // saved as an empty value, not as nullopt. The destructor can so tell "put back empty" from
    // "unset again". Build this object before a home that calls set(): built after it, this
    // constructor would clear the home's own variables.
    AssistantInstallBenchEnvironment() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "PATH", "NVM_DIR",
                                 "VOLTA_HOME", "NPM_CONFIG_PREFIX", "npm_config_prefix"}) {
            m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                                       : std::nullopt);
            qunsetenv(name);
        }
    }
    // Covers the nine names saved by the constructor, whatever set() has done to them since.
    ~AssistantInstallBenchEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value) qputenv(name, *value);
            else qunsetenv(name);
        }
    }
    AssistantInstallBenchEnvironment(const AssistantInstallBenchEnvironment&) = delete;
    AssistantInstallBenchEnvironment& operator=(const AssistantInstallBenchEnvironment&) = delete;

    // Restoring works from the constructor's list, so a variable outside that list would keep its
    // changed value after the object is gone. Add new names there first. The value is encoded as a
    // file name because these variables hold paths.
    static void set(const char* name, const QString& value) { qputenv(name, QFile::encodeName(value)); }

private:
    // The names are bare pointers. They stay valid because they point to the string literals in
    // the constructor.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

// Global because a signal handler gets no pointer to an object of its own. Two counters alive at
// once would share it.
std::atomic<int> assistantInstallChildExits{0};
// The action that was in place before the counter: filled in by the counter's constructor, read by
// the handler to pass the signal on, and put back by the destructor.
struct sigaction assistantInstallPreviousChildAction {};

// May run on any thread that does not block SIGCHLD, in the middle of other code, so it does no
// more than add to an atomic and pass the signal on. It must not allocate, lock or call into Qt.
void assistantInstallOnChildSignal(int signal, siginfo_t* info, void* context) {
    assistantInstallChildExits.fetch_add(1, std::memory_order_relaxed);
    const struct sigaction& previous = assistantInstallPreviousChildAction;
    // The two handler forms may share storage in struct sigaction, so the flag has to decide which
    // one is read. SIG_DFL and SIG_IGN are markers and not functions, and calling them would
    // crash.
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    }
}

// The children of this process that are alive now, over all its threads.
int assistantInstallLivingChildren() {
    // Linux lists children under the thread that started them, so reading one thread's list would
    // miss those started from the pool.
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task) + QStringLiteral("/children"));
        // A thread can end between the listing and this open. Its file is then gone and it adds
        // nothing to the count.
        if (!children.open(QIODevice::ReadOnly)) continue;
        // The file holds process ids separated by spaces, so "4101 4107 " counts as 2 and an empty
        // file as 0.
        count += int(QString::fromLatin1(children.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
    }
    return count;
}

// Every child process that ends or is still alive while the counter lives. The handler is chained to
// the one before, which is put back afterwards. Checked once on a child of its own before it counts.
class AssistantInstallChildCounter {
public:
    // Only one counter may live at a time. A second one would save this same handler as the
    // previous action, and the handler would then call itself without end.
    AssistantInstallChildCounter() {
        struct sigaction action {};
        action.sa_sigaction = &assistantInstallOnChildSignal;
        // SA_SIGINFO selects the three-argument handler. SA_RESTART lets most system calls
        // interrupted by the signal carry on, so that counting does not turn into EINTR errors in
        // the measured code. SA_NOCLDSTOP leaves out children that are merely stopped, which would
        // otherwise be counted as ended.
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGCHLD, &action, &assistantInstallPreviousChildAction);
        // The order matters: the check needs the handler in place and leaves an exit behind. The
        // living children are counted after the check's child has been reaped, and the exits are
        // set back to 0 last, so that this child does not show up in started().
        m_works = seesOneChild();
        m_livingAtStart = assistantInstallLivingChildren();
        assistantInstallChildExits.store(0);
    }
    // Puts the earlier handler back. Children that end after this are no longer counted, so
    // started() has to be read while the counter lives.
    ~AssistantInstallChildCounter() { ::sigaction(SIGCHLD, &assistantInstallPreviousChildAction, nullptr); }
    AssistantInstallChildCounter(const AssistantInstallChildCounter&) = delete;
    AssistantInstallChildCounter& operator=(const AssistantInstallChildCounter&) = delete;

    // False means that the check did not see exactly one exit for its one child. A 0 from
    // started() then proves nothing, which is why both benchmarks report this beside the count.
    bool works() const { return m_works; }
    // Ended children come from the signal count and running ones from the growth in living
    // children. With 2 alive at the start, 1 more started and ended, and 1 more still running,
    // this gives 1 + (3 - 2) = 2. The max keeps a fall in living children from being subtracted
    // from the exits.
    int started() const {
        return assistantInstallChildExits.load() + std::max(0, assistantInstallLivingChildren() - m_livingAtStart);
    }

private:
    // The signal may reach another thread a little after waitpid() returns: wait for it, briefly.
    static bool seesOneChild() {
        assistantInstallChildExits.store(0);
        const pid_t child = ::fork();
        // _exit() ends the child without running exit handlers or flushing the stdio buffers
        // copied from the parent, which could print the benchmark's output twice.
        if (child == 0) ::_exit(0);
        if (child < 0) return false;
        int status = 0;
        ::waitpid(child, &status, 0);
        // After two seconds without a signal the check gives up and reports failure instead of
        // hanging.
        QElapsedTimer waited;
        waited.start();
        while (assistantInstallChildExits.load() == 0 && waited.elapsed() < 2000) ::sched_yield();
        return assistantInstallChildExits.load() == 1;
    }

    bool m_works = false;
    int m_livingAtStart = 0;
};

// CPU time of the calling thread alone, so both readings of a difference must be taken on the same
// thread. Time spent blocked and work done on pool threads are not in it.
double assistantInstallThreadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Creates the missing parent folders and replaces the whole file. The QFile is closed on return,
// so a caller can change the file's permissions or have it read by a service straight away.
bool assistantInstallWrite(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The permissions come to 0755: the owner may write, everyone may read and run.
bool assistantInstallWriteExecutable(const QString& path, const QByteArray& bytes) {
    return assistantInstallWrite(path, bytes) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// Only `command` differs between two calls. The second server and the shortcut are there too, so
// the service has to pick its own entry out of a configuration that holds other things.
QByteArray assistantInstallClaudeConfig(const QString& command) {
    QJsonObject servers;
    servers.insert(QStringLiteral("files"),
                   QJsonObject{{QStringLiteral("command"), QStringLiteral("/usr/local/bin/files-server")},
                               {QStringLiteral("args"), QJsonArray{QStringLiteral("--root"), QStringLiteral("/srv")}}});
    servers.insert(QStringLiteral("Glimmerdeck"),
                   QJsonObject{{QStringLiteral("command"), command}, {QStringLiteral("args"), QJsonArray{}}});
    QJsonObject root;
    root.insert(QStringLiteral("mcpServers"), servers);
    root.insert(QStringLiteral("globalShortcut"), QStringLiteral("Ctrl+Space"));
    return QJsonDocument(root).toJson();
}

// The same arrangement in TOML. The command goes between the quotes unescaped, so it must not hold
// a double quote or a backslash. The JSON version has no such limit, since QJsonDocument escapes
// the text.
QByteArray assistantInstallCodexConfig(const QString& command) {
    return "# The user's own settings.\n"
           "model = \"large\"\n"
           "approval_policy = \"on-request\"\n\n"
           "[mcp_servers.files]\n"
           "command = \"/usr/local/bin/files-server\"\n"
           "args = [\"--root\", \"/srv\"]\n\n"
           "[mcp_servers.Glimmerdeck]\n"
           "command = \"" +
           command.toUtf8() +
           "\"\n"
           "args = []\n";
}

// Runs the event loop (blocked in its wait, no spinning) until `done`, for at most ten seconds.
template <typename Done, typename... Senders> bool assistantInstallAwait(Done done, Senders*... senders) {
    // Checked before connecting because a state that is already right may send no further
    // stateChanged, and the wait would then last the full ten seconds.
    if (done()) return true;
    QEventLoop loop;
    // Run on a change from any sender, but it quits only when the whole condition holds: with two
    // services, the first to publish leaves the loop running.
    const auto check = [&] {
        if (done()) loop.quit();
    };
    (QObject::connect(senders, &Senders::stateChanged, &loop, check), ...);
    // The loop is the timer's context object, so a timer that has not fired by the time this
    // function returns is dropped with it.
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop may have ended by the condition or by the timeout, so the condition is asked once
    // more to tell which.
    return done();
}

// Both clients present and configured: a desktop entry and a configuration for each naming the launcher,
// which is in place with the current content.
struct AssistantInstallConfiguredHome {
    // Needs a living AssistantInstallBenchEnvironment, which is what puts the variables set here
    // back. The initialisers of launcherPath and codexConfigPath read `home`, so `home` has to
    // stay declared before them.
    explicit AssistantInstallConfiguredHome(const QString& root)
        : home(root + QStringLiteral("/home")), launcherPath(GlimmerdeckMCPLauncher::launcherPathUnderHome(home)),
          bridgeFolder(root + QStringLiteral("/app")),
          claudeConfigPath(root + QStringLiteral("/config/Claude/claude_desktop_config.json")),
          codexConfigPath(home + QStringLiteral("/.codex/config.toml")),
          settings(std::make_shared<glimmerdeck::Settings>(root + QStringLiteral("/settings.ini"))) {
        AssistantInstallBenchEnvironment::set("HOME", home);
        AssistantInstallBenchEnvironment::set("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
        AssistantInstallBenchEnvironment::set("XDG_DATA_HOME", root + QStringLiteral("/data"));
        AssistantInstallBenchEnvironment::set("XDG_DATA_DIRS", root + QStringLiteral("/share"));
        AssistantInstallBenchEnvironment::set("PATH", root + QStringLiteral("/bin"));
        // Each step runs only if those before it worked, so `ready` means that all the files are
        // in place.
        ready = QDir().mkpath(root + QStringLiteral("/bin")) &&
                assistantInstallWriteExecutable(bridgeFolder + QLatin1Char('/') +
                                                    QLatin1String(GlimmerdeckMCPLauncher::bridgeProgramName),
                                                "#!/bin/sh\nexit 0\n") &&
                assistantInstallWrite(root + QStringLiteral("/data/applications/claude-desktop.desktop"),
                                      "[Desktop Entry]\nType=Application\nName=Claude\nExec=claude-desktop %u\n") &&
                nameInConfigurations(launcherPath);
        // Uses the same path and folder as the install functions handed to the services, so a
        // service that installs again does so for the same bridge program.
        GlimmerdeckMCPLauncher::installAt(launcherPath, bridgeFolder);
    }

    // Rewrites both files whole. The benchmark calls it before each round to switch the command,
    // which is what gives the next refresh a change to publish.
    bool nameInConfigurations(const QString& command) const {
        return assistantInstallWrite(claudeConfigPath, assistantInstallClaudeConfig(command)) &&
               assistantInstallWrite(codexConfigPath, assistantInstallCodexConfig(command));
    }

    ClaudeDesktopInstallService::Dependencies claudeDependencies() const {
        ClaudeDesktopInstallService::Dependencies dependencies;
        dependencies.settings = settings;
        dependencies.defaultConfigPath = claudeConfigPath;
        dependencies.launcherPath = launcherPath;
        // The path and folder are captured by value, so the function does not depend on this home
        // object staying alive.
        dependencies.installLauncher = [path = launcherPath, folder = bridgeFolder] {
            GlimmerdeckMCPLauncher::installAt(path, folder);
        };
        dependencies.promptsForKeyWindow = [] { return std::unique_ptr<glimmerdeck::assistant::ConfigurationPrompts>(); };
        return dependencies;
    }

    CodexDesktopInstallService::Dependencies codexDependencies() const {
        // Filled in by position: settings, configuration path, launcher path, install function,
        // prompts. Reordering the fields of Dependencies would break this or, where the types
        // match, silently swap two values.
        return {settings, codexConfigPath, launcherPath,
                [path = launcherPath, folder = bridgeFolder] { return GlimmerdeckMCPLauncher::installAt(path, folder); },
                [] { return std::unique_ptr<glimmerdeck::assistant::ConfigurationPrompts>(); }};
    }

    QString home;
    QString launcherPath;
    QString bridgeFolder;
    QString claudeConfigPath;
    QString codexConfigPath;
    std::shared_ptr<glimmerdeck::Settings> settings;
    bool ready = false;
};

void BM_AssistantInstallRefresh(benchmark::State& state) {
    constexpr int warmUpRounds = 10;
    const int rounds = int(state.range(0));
    QTemporaryDir root;
    // The order of these three matters. The environment clears the variables before the home sets
    // them, and on the way out they are restored before the temporary folder is deleted.
    AssistantInstallBenchEnvironment environment;
    AssistantInstallConfiguredHome home(root.path());
    if (!root.isValid() || !home.ready) {
        state.SkipWithError("the bench's home could not be set up");
        return;
    }
    const QString otherLauncher = root.path() + QStringLiteral("/old/glimmerdeck-mcp");
    // Created after the home and before the services, so children started by the services'
    // construction and by the warm-up rounds are counted too.
    AssistantInstallChildCounter children;
    std::vector<double> mainThreadMs;
    std::vector<double> activationCallMs;
    std::vector<double> publishedMs;
    bool allPublished = true;

    for (auto _ : state) {
        ClaudeDesktopInstallService claude(ClaudeDesktopInstallService::RuntimeMode::live, home.claudeDependencies());
        CodexDesktopInstallService codex(CodexDesktopInstallService::RuntimeMode::live, home.codexDependencies());
        // The rounds below rely on this starting point: both services stand at configured(true),
        // so round 0, which names the other launcher, is a change.
        if (!assistantInstallAwait(
                [&] {
                    return claude.state() == ClaudeDesktopInstallState::configured(true) &&
                           codex.state() == CodexDesktopInstallState::configured(true);
                },
                &claude, &codex)) {
            state.SkipWithError("the first refresh did not find both clients configured");
            return;
        }
        // Lets what is left of the first refresh finish, so that it neither reads the files while
        // round 0 rewrites them nor runs into its timing.
        glimmerdeck::Executor::sharedPool()->waitForDone();

        // A state is published only when it changes: every round the configurations name the launcher
        // or another one in turn, so each refresh publishes, and its publication is its end.
        for (int round = 0; round < warmUpRounds + rounds; ++round) {
            // Even rounds name the other launcher and odd ones the real one. With 10 + 200 rounds
            // the last is round 209, which is odd, so the configurations end as they began. An odd
            // total would leave the wrong launcher for a further iteration's first check.
            const bool naming = round % 2 == 1;
            if (!home.nameInConfigurations(naming ? home.launcherPath : otherLauncher)) {
                state.SkipWithError("the configurations could not be written");
                return;
            }
            const ClaudeDesktopInstallState claudeExpected = ClaudeDesktopInstallState::configured(naming);
            const CodexDesktopInstallState codexExpected = CodexDesktopInstallState::configured(naming);

            QElapsedTimer wall;
            const double cpuStart = assistantInstallThreadCpuMs();
            wall.start();
            // Emitted by hand, so whatever is connected to the signal runs without a window having
            // to gain focus. Directly connected slots run inside this line, and that is the part
            // callMs takes in.
            Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
            const double callMs = double(wall.nsecsElapsed()) / 1e6;
            const bool published = assistantInstallAwait(
                [&] { return claude.state() == claudeExpected && codex.state() == codexExpected; }, &claude, &codex);
            // Covers the activation call and the event loop up to publication. Writing the
            // configurations came before cpuStart and is not in it.
            const double cpuMs = assistantInstallThreadCpuMs() - cpuStart;
            const double totalMs = double(wall.nsecsElapsed()) / 1e6;
            // A failed round does not stop the run. Its figures are stored, but the check after
            // the loop then reports an error in place of the counters.
            allPublished = allPublished && published;
            // The first 10 rounds are run and checked like the others, but their times are
            // dropped.
            if (round >= warmUpRounds) {
                mainThreadMs.push_back(cpuMs);
                activationCallMs.push_back(callMs);
                publishedMs.push_back(totalMs);
            }
            // Outside the timing: work still on the pool must end before the next round rewrites
            // the files it may be reading.
            glimmerdeck::Executor::sharedPool()->waitForDone();
        }
    }
    if (!allPublished) {
        state.SkipWithError("a refresh did not publish the expected states");
        return;
    }
    using glimmerdeck::bench::percentile;
    state.counters["main_thread_p50_ms"] = percentile(mainThreadMs, 0.5);
    state.counters["main_thread_p95_ms"] = percentile(mainThreadMs, 0.95);
    state.counters["main_thread_max_ms"] = percentile(mainThreadMs, 1.0);
    state.counters["goal_ms"] = assistantInstallGoalMs;
    state.counters["activation_call_p50_ms"] = percentile(activationCallMs, 0.5);
    state.counters["activation_call_max_ms"] = percentile(activationCallMs, 1.0);
    state.counters["published_p50_ms"] = percentile(publishedMs, 0.5);
    state.counters["published_max_ms"] = percentile(publishedMs, 1.0);
    state.counters["refreshes"] = double(mainThreadMs.size());
    state.counters["child_counter_checked"] = children.works() ? 1 : 0;
    state.counters["child_processes"] = children.started();
}

// Neither client anywhere: no Codex configuration or command in the per-user, npm (environment, npmrc
// and default prefix), nvm or volta folders, nor on a PATH of `pathEntries` folders, every other one
// missing; no Claude desktop entry among `dataFolders` XDG data folders full of other entries, no
// command on PATH, no configuration folder.
struct AssistantInstallEmptyHome {
    // Sets variables as the configured home does, so it needs the environment object alive as
    // well. Each loop stops at the first failure through `ready`.
    AssistantInstallEmptyHome(const QString& root, int pathEntries, int nodeVersions, int dataFolders) {
        const QString home = root + QStringLiteral("/home");
        const QByteArray node = "#!/bin/sh\nexit 0\n";
        ready = QDir().mkpath(home + QStringLiteral("/.local/bin")) &&
                QDir().mkpath(home + QStringLiteral("/.npm-global/bin")) &&
                QDir().mkpath(home + QStringLiteral("/.npm-packages/bin")) &&
                QDir().mkpath(home + QStringLiteral("/.volta/bin")) &&
                QDir().mkpath(root + QStringLiteral("/npm-prefix/bin")) &&
                QDir().mkpath(root + QStringLiteral("/config")) &&
                assistantInstallWrite(home + QStringLiteral("/.npmrc"), "prefix=~/.npm-packages\n");
        for (int version = 0; ready && version < nodeVersions; ++version) {
            // Eight minor versions to each major one: version 0 gives v14.0.0, 9 gives v15.1.0,
            // and 63, the last of 64, gives v21.7.0.
            const QString bin = home + QStringLiteral("/.nvm/versions/node/v%1.%2.0/bin").arg(14 + version / 8).arg(version % 8);
            for (const char* tool : {"node", "npm", "npx"})
                ready = ready && assistantInstallWriteExecutable(bin + QLatin1Char('/') + QLatin1String(tool), node);
        }
        QStringList path;
        for (int entry = 0; ready && entry < pathEntries; ++entry) {
            const QString folder = root + QStringLiteral("/path/%1").arg(entry, 3, 10, QLatin1Char('0'));
            // Only the even entries are created, but all are put on PATH. With 200 entries, 100
            // folders exist and are empty and 100 are missing.
            if (entry % 2 == 0) ready = QDir().mkpath(folder);
            path.append(folder);
        }
        QStringList dirs;
        for (int folder = 0; ready && folder < dataFolders; ++folder) {
            const QString data = root + QStringLiteral("/share/%1").arg(folder, 3, 10, QLatin1Char('0'));
            // With 64 data folders this makes 512 desktop entries, none of them for Claude. The
            // editor entry in the per-user folder below is one more.
            for (int entry = 0; ready && entry < 8; ++entry)
                ready = assistantInstallWrite(data + QStringLiteral("/applications/tool-%1.desktop").arg(entry),
                                              "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool\n");
            dirs.append(data);
        }
        ready = ready && assistantInstallWrite(root + QStringLiteral("/data/applications/editor.desktop"),
                                               "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n");
        AssistantInstallBenchEnvironment::set("HOME", home);
        AssistantInstallBenchEnvironment::set("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
        AssistantInstallBenchEnvironment::set("XDG_DATA_HOME", root + QStringLiteral("/data"));
        AssistantInstallBenchEnvironment::set("XDG_DATA_DIRS", dirs.join(QLatin1Char(':')));
        AssistantInstallBenchEnvironment::set("PATH", path.join(QLatin1Char(':')));
        AssistantInstallBenchEnvironment::set("NPM_CONFIG_PREFIX", root + QStringLiteral("/npm-prefix"));
    }
    bool ready = false;
};

// `search` on a pool thread, timed there.
template <typename Search> std::pair<bool, double> assistantInstallTimedOnPool(Search search) {
    // The timer starts inside the task, so the wait for a free pool thread is not in the time.
    // `search` is copied into the task.
    auto timed = glimmerdeck::runOn(glimmerdeck::Executor::pool(), [search] {
        QElapsedTimer timer;
        timer.start();
        const bool found = search();
        return std::pair<bool, double>(found, double(timer.nsecsElapsed()) / 1e6);
    });
    return glimmerdeck::blockingWait(std::move(timed));
}

void BM_AssistantInstallDetectionWorstCase(benchmark::State& state) {
    const int rounds = int(state.range(0));
    QTemporaryDir root;
    AssistantInstallBenchEnvironment environment;
    AssistantInstallEmptyHome home(root.path(), 200, 64, 64);
    if (!root.isValid() || !home.ready) {
        state.SkipWithError("the bench's home could not be set up");
        return;
    }
    // Taken after the home has set its variables, so it describes the bench's folders and not the
    // user's. The timed Codex searches get copies of this snapshot.
    const QProcessEnvironment lookupEnvironment = QProcessEnvironment::systemEnvironment();
    const auto searched = double(glimmerdeck::assistant::CommandLocator::searchFolders(lookupEnvironment).size());
    AssistantInstallChildCounter children;
    std::vector<double> codexMs;
    std::vector<double> claudeMs;
    std::vector<double> codexAnsweredMs;
    std::vector<double> codexMainThreadMs;
    bool anyFound = false;

    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const auto [codexFound, codexTime] = assistantInstallTimedOnPool(
                [lookupEnvironment] { return CodexDesktopInstallService::isCodexInstalled(lookupEnvironment); });
            const auto [claudeFound, claudeTime] =
                assistantInstallTimedOnPool([] { return ClaudeDesktopInstallService::isClaudeDesktopInstalled(); });

            QElapsedTimer wall;
            const double cpuStart = assistantInstallThreadCpuMs();
            wall.start();
            // This lookup is not handed the snapshot. Two costs are kept apart: the wall time
            // until the answer, and the CPU time this thread spends on asking and waiting.
            auto awaiting = CodexDesktopInstallService::isCodexInstalledOffMainThread(glimmerdeck::Clock::system());
            const bool answered = glimmerdeck::blockingWait(std::move(awaiting));
            codexAnsweredMs.push_back(double(wall.nsecsElapsed()) / 1e6);
            codexMainThreadMs.push_back(assistantInstallThreadCpuMs() - cpuStart);

            // The home holds neither client, so one hit in any round means that the figures are
            // not those of a search that comes up empty.
            anyFound = anyFound || codexFound || claudeFound || answered;
            codexMs.push_back(codexTime);
            claudeMs.push_back(claudeTime);
        }
    }
    // The variables are restored and the folders deleted when this function returns, so no pool
    // task may still be reading them by then.
    glimmerdeck::Executor::sharedPool()->waitForDone();
    if (anyFound) {
        state.SkipWithError("a client was found in a home without either");
        return;
    }
    using glimmerdeck::bench::percentile;
    state.counters["folders_searched"] = searched;
    state.counters["codex_p50_ms"] = percentile(codexMs, 0.5);
    state.counters["codex_max_ms"] = percentile(codexMs, 1.0);
    state.counters["claude_p50_ms"] = percentile(claudeMs, 0.5);
    state.counters["claude_max_ms"] = percentile(claudeMs, 1.0);
    state.counters["codex_awaited_p50_ms"] = percentile(codexAnsweredMs, 0.5);
    state.counters["codex_awaited_max_ms"] = percentile(codexAnsweredMs, 1.0);
    state.counters["codex_awaited_main_thread_max_ms"] = percentile(codexMainThreadMs, 1.0);
    // Read this before the next counter: 0 child processes means something only when this is 1.
    state.counters["child_counter_checked"] = children.works() ? 1 : 0;
    state.counters["child_processes"] = children.started();
}

} // namespace

// The argument is the number of measured rounds inside the single iteration. The framework's own
// time spans all of that iteration, warm-up, file writing and waits included, so the results are
// in the counters.
BENCHMARK(BM_AssistantInstallRefresh)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AssistantInstallDetectionWorstCase)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1);
