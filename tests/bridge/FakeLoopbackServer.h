#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glimmerdeck::bridge::test {

// A scripted server on 127.0.0.1 for one connection at a time, driven step by step by the test.
class FakeLoopbackServer {
public:
    // Listens on `port` (0: one the system picks).
    explicit FakeLoopbackServer(std::uint16_t port = 0);
    ~FakeLoopbackServer();
    FakeLoopbackServer(const FakeLoopbackServer&) = delete;
    FakeLoopbackServer& operator=(const FakeLoopbackServer&) = delete;

    std::uint16_t port() const { return m_port; }

    bool acceptWithin(std::chrono::milliseconds timeout);
    // Reads until `bytes` bytes came, the peer half-closed or `timeout` passed.
    std::string read(std::size_t bytes, std::chrono::milliseconds timeout);
    // The next line without its line feed; none when the peer half-closed or `timeout` passed first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // True when the peer's side ends within `timeout`; what came before is appended to `received`.
    bool peerClosesWithin(std::chrono::milliseconds timeout, std::string* received = nullptr);
    void send(std::string_view bytes);
    void closeConnection();

    // A port on which nobody listens right now.
    static std::uint16_t unusedPort();

private:
    int m_listener = -1;
    int m_connection = -1;
    std::uint16_t m_port = 0;
    std::string m_pending; // read past the last line handed out
};

} // namespace glimmerdeck::bridge::test
