#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace glimmerdeck::assistant {

// Advertises the loopback server as "_mcp._tcp" named "Glimmerdeck" on the loopback interface only:
// the service listens on 127.0.0.1, so announcing it on other networks would invite connections that
// can never succeed. Without a daemon, or when the daemon refuses the loopback interface, the
// advertisement is skipped with one info line; the endpoint file still tells the bridge the port.
// Withdrawn when destroyed.
class AvahiServiceAdvertisement {
public:
    static constexpr const char* kServiceName = "Glimmerdeck";
    static constexpr const char* kServiceType = "_mcp._tcp";
    static constexpr const char* kInterfaceName = "lo";

    // Nothing when the advertisement was skipped (the info line is written).
    static std::unique_ptr<AvahiServiceAdvertisement> publish(std::uint16_t port);
    ~AvahiServiceAdvertisement();
    AvahiServiceAdvertisement(const AvahiServiceAdvertisement&) = delete;
    AvahiServiceAdvertisement& operator=(const AvahiServiceAdvertisement&) = delete;

private:
    struct Handles;
    explicit AvahiServiceAdvertisement(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> m_handles;
};

} // namespace glimmerdeck::assistant
