#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerdeck::bridge::test {

// The real bridge program as a child process (or a client program that starts it): its standard input
// and output are pipes held here, its standard error goes to a file. Its home folder comes from a
// password file of our own through nss_wrapper (LD_PRELOAD), so it never sees the real home; HOME
// points elsewhere on purpose. No test framework (the benchmarks use it too): a child that cannot be
// set up or fed throws std::runtime_error.
class BridgeChild {
public:
    // `home`: the home folder the password database gives the child; `folder`: where the password and
    // group files and the error log are written; `command`: the program and its arguments (the bridge
    // when empty).
    BridgeChild(const std::string& home, const std::string& folder, std::vector<std::string> command = {});
    ~BridgeChild();
    BridgeChild(const BridgeChild&) = delete;
    BridgeChild& operator=(const BridgeChild&) = delete;

    void write(std::string_view bytes);
    void closeInput();
    // The client stops reading: the bridge's next write fails with EPIPE.
    void closeOutput();

    // Reads standard output until `bytes` bytes came, it ended or `timeout` passed.
    std::string readOutput(std::size_t bytes, std::chrono::milliseconds timeout);
    // The next line of standard output without its newline; none when no whole line came within
    // `timeout` (what came of it is kept for the next call).
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // True when standard output reaches its end within `timeout` (bytes before it are dropped).
    bool outputEndsWithin(std::chrono::milliseconds timeout);

    // The exit status, once the child ended within `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

    std::string errorLog() const;
    // Waits until the error log holds `text`.
    bool errorLogShowsWithin(std::string_view text, std::chrono::milliseconds timeout) const;

private:
    pid_t m_pid = -1;
    int m_pidDescriptor = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_errorLogPath;
    std::string m_pendingOutput; // read by readLine() past its last newline
    std::optional<int> m_exitStatus;
};

// The bridge program this test binary was built with.
std::string bridgeProgramPath();

} // namespace glimmerdeck::bridge::test
