#pragma once

#include <string>
#include <utility>
#include <vector>

namespace glimmerdeck::test {

// Makes `home` the effective user's home folder in the password database of a child process, never the
// real one: writes a password and a group file into `folder` and answers the variables that make the
// child read them through nss_wrapper (LD_PRELOAD), with AddressSanitizer told to accept the preload.
// The programs that take their home from the password database (the bridge and the app's endpoint
// file) then meet under `home`.
std::vector<std::pair<std::string, std::string>> passwdHomeVariables(const std::string& home, const std::string& folder);

// Whether a variable of the parent's environment is one passwdHomeVariables() sets (or HOME).
bool isPasswdHomeVariable(const std::string& name);

} // namespace glimmerdeck::test
