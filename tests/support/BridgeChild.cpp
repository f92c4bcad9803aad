/*
 * Starts a program with pipes on its standard input and output, a log file on its standard error
 * and an environment that points at a test home. The parent keeps one end of each pipe and a pid
 * descriptor, so reads and the wait for the exit can be bounded with poll(). Reading by lines
 * keeps surplus bytes in m_pendingOutput, while readOutput() and outputEndsWithin() read the pipe
 * directly. The exit status is collected once and remembered, and the destructor kills and reaps a
 * child whose status was not collected.
 */
#include "support/BridgeChild.h"

#include "support/PasswdHome.h"
#include "support/PollDeadline.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace glimmerdeck::bridge::test {

namespace {

void require(bool condition, const std::string& what) {
    if (!condition) throw std::runtime_error(what);
}

} // namespace

std::string bridgeProgramPath() { return GLIMMERDECK_BRIDGE_PROGRAM; }

BridgeChild::BridgeChild(const std::string& home, const std::string& folder, std::vector<std::string> command)
    : m_errorLogPath(folder + "/bridge-stderr.log") {
    if (command.empty()) command.push_back(bridgeProgramPath());
    std::vector<std::string> environment;
    // Inherited password-home variables are left out, so the values added below for this home are
    // the ones the child gets.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        if (!glimmerdeck::test::isPasswdHomeVariable(std::string(variable.substr(0, variable.find('='))))) environment.emplace_back(variable);
    }
    for (const auto& [name, value] : glimmerdeck::test::passwdHomeVariables(home, folder)) environment.push_back(name + "=" + value);
    environment.push_back("HOME=" + folder + "/decoy-home"); // the bridge must not look here
    // These pointers lead into the strings of `environment`, which must not change or go away
    // before the spawn. The null at the end marks the array's length.
    std::vector<char*> environmentPointers;
    for (auto& variable : environment) environmentPointers.push_back(variable.data());
    environmentPointers.push_back(nullptr);

    int input[2];
    int output[2];
    // Close-on-exec keeps the pipes' original descriptors out of the child; the copies made by
    // dup2 below stay open. If the child inherited the write end of its own input, closeInput()
    // would not give it an end of input.
    require(::pipe2(input, O_CLOEXEC) == 0 && ::pipe2(output, O_CLOEXEC) == 0, "cannot make the pipes of a child");
    const int errorLog = ::open(m_errorLogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    require(errorLog >= 0, "cannot open " + m_errorLogPath);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errorLog, 2);
    std::vector<char*> arguments;
    for (auto& argument : command) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    // Returns an error number rather than setting errno, and searches PATH when the command has no
    // slash.
    const int spawned = ::posix_spawnp(&m_pid, command.front().c_str(), &actions, nullptr, arguments.data(),
                                       environmentPointers.data());
    // The child's ends are closed in the parent too: a write end of the output left open here
    // would keep reads from ever seeing the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    ::close(errorLog);
    m_input = input[1];
    m_output = output[0];
    if (spawned != 0) {
        m_pid = -1;
        for (int descriptor : {m_input, m_output}) ::close(descriptor);
        throw std::runtime_error("cannot start " + command.front());
    }
    // The descriptor becomes readable when the child ends, which lets waitForExit() poll for the
    // exit with a timeout; waitpid() has none.
    m_pidDescriptor = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    if (m_pidDescriptor < 0) { // a constructor that throws runs no destructor: end the child here
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        for (int descriptor : {m_input, m_output}) ::close(descriptor);
        throw std::runtime_error("cannot watch the child " + command.front());
    }
}

BridgeChild::~BridgeChild() {
    // Once waitForExit() has reaped the child, its pid may belong to another process and must not
    // be killed.
    if (!m_exitStatus && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    for (int descriptor : {m_input, m_output, m_pidDescriptor})
        if (descriptor >= 0) ::close(descriptor);
}

void BridgeChild::write(std::string_view bytes) {
    // write() may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the
    // other 6.
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_input, bytes.data(), bytes.size());
        require(written > 0, "the bridge stopped reading its input");
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Gives the bridge the end of its input. The -1 makes a second call do nothing and keeps the
// destructor from closing a reused number.
void BridgeChild::closeInput() {
    if (m_input >= 0) ::close(m_input);
    m_input = -1;
}

void BridgeChild::closeOutput() {
    if (m_output >= 0) ::close(m_output);
    m_output = -1;
}

// Returns what arrived, which is less than `bytes` after a timeout, a failed read or the end of
// the output. Bytes that readLine() has buffered are not included.
std::string BridgeChild::readOutput(std::size_t bytes, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    std::string received;
    char buffer[65536];
    while (received.size() < bytes) {
        pollfd entry{m_output, POLLIN, 0};
        if (::poll(&entry, 1, remainingMilliseconds(end)) <= 0) break;
        // Capped at what is still wanted, so later output stays in the pipe for the next read.
        const ssize_t count = ::read(m_output, buffer, std::min(sizeof buffer, bytes - received.size()));
        if (count <= 0) break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    return received;
}

// Returns a line without its newline. If one read brings "a\nb", "a" is returned and "b" waits in
// m_pendingOutput for its rest, also across a timeout. An unfinished last line is not returned
// when the output ends.
std::optional<std::string> BridgeChild::readLine(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    char buffer[65536];
    for (;;) {
        if (const auto newline = m_pendingOutput.find('\n'); newline != std::string::npos) {
            std::string line = m_pendingOutput.substr(0, newline);
            m_pendingOutput.erase(0, newline + 1);
            return line;
        }
        pollfd entry{m_output, POLLIN, 0};
        if (::poll(&entry, 1, remainingMilliseconds(end)) <= 0) return std::nullopt;
        const ssize_t count = ::read(m_output, buffer, sizeof buffer);
        if (count == 0 || (count < 0 && errno != EINTR)) return std::nullopt;
        if (count > 0) m_pendingOutput.append(buffer, static_cast<std::size_t>(count));
    }
}

// Output that arrives in the meantime is read and dropped, since the end shows only once the pipe
// is empty.
bool BridgeChild::outputEndsWithin(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    char buffer[65536];
    for (;;) {
        pollfd entry{m_output, POLLIN, 0};
        if (::poll(&entry, 1, remainingMilliseconds(end)) <= 0) return false;
        const ssize_t count = ::read(m_output, buffer, sizeof buffer);
        if (count == 0) return true;
        if (count < 0 && errno != EINTR) return false;
    }
}

std::optional<int> BridgeChild::waitForExit(std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so later calls answer from the stored status.
    if (m_exitStatus) return m_exitStatus;
    pollfd entry{m_pidDescriptor, POLLIN, 0};
    // Polling first means waitpid() below finds a child that has ended and does not block past the
    // timeout.
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    int status = 0;
    if (::waitpid(m_pid, &status, 0) != m_pid) return std::nullopt;
    // An exit with code 3 gives 3; an end by SIGKILL (9) gives 137.
    m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_exitStatus;
}

// Reads the file anew at each call, so it shows what the child has logged so far; a file that
// cannot be opened gives an empty string.
std::string BridgeChild::errorLog() const {
    std::ifstream file(m_errorLogPath);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool BridgeChild::errorLogShowsWithin(std::string_view text, std::chrono::milliseconds timeout) const {
    const auto end = Clock::now() + timeout;
    for (;;) {
        // Looking comes before the time check, so even a timeout of 0 searches the log once.
        if (errorLog().find(text) != std::string::npos) return true;
        if (Clock::now() >= end) return false;
        ::usleep(20'000); // the log is a file: nothing to wait on
    }
}

} // namespace glimmerdeck::bridge::test
