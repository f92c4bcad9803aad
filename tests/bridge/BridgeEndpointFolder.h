#pragma once

#include <cstdint>
#include <string>

namespace glimmerdeck::bridge::test {

// Makes `home`'s endpoint folder (mode 0700) and writes `record` as the endpoint file (mode 0600), the
// way the server publishes it.
void publishEndpoint(const std::string& home, const std::string& record);
void publishEndpointPort(const std::string& home, std::uint16_t port);

} // namespace glimmerdeck::bridge::test
