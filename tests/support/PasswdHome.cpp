#include "support/PasswdHome.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace glimmerdeck::test {

namespace {

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

} // namespace

std::vector<std::pair<std::string, std::string>> passwdHomeVariables(const std::string& home, const std::string& folder) {
    const std::string uid = std::to_string(::geteuid());
    const std::string gid = std::to_string(::getegid());
    writeFile(folder + "/passwd", "tester:x:" + uid + ":" + gid + ":Tester:" + home + ":/bin/sh\n");
    writeFile(folder + "/group", "testers:x:" + gid + ":\n");
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    return {
        {"ASAN_OPTIONS", (asanOptions ? std::string(asanOptions) + ":" : std::string()) + "verify_asan_link_order=0"},
        {"LD_PRELOAD", GLIMMERDECK_NSS_WRAPPER_LIBRARY},
        {"NSS_WRAPPER_PASSWD", folder + "/passwd"},
        {"NSS_WRAPPER_GROUP", folder + "/group"},
        // Its own calls into the C library (host lookups among them) must not open it with RTLD_DEEPBIND,
        // which AddressSanitizer refuses.
        {"NSS_WRAPPER_DISABLE_DEEPBIND", "1"},
    };
}

bool isPasswdHomeVariable(const std::string& name) {
    return name == "HOME" || name == "LD_PRELOAD" || name == "ASAN_OPTIONS" || name.starts_with("NSS_WRAPPER_");
}

} // namespace glimmerdeck::test
