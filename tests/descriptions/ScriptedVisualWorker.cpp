// A stand-in for the visual-description worker whose behaviour the test chooses: its first argument is
// a script file, one command a line, run in order; further arguments are the app's options.
//   write <hex>        writes the decoded bytes to standard output
//   flood <count>      writes that many bytes ('x', line feed every 64) to standard output
//   descendant <path>  starts a process that keeps standard output open for 60 s and writes its pid to <path>
//   describe-arguments writes the arguments after the script, one a line
//   describe-fds       writes "<fd> <target>" for every open descriptor, one a line
//   describe-signals   writes the SigBlk and SigIgn lines of /proc/self/status
//   hang               waits until killed
//   exit <status>      exits with that status (the end of the script exits with 0)
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

void writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) std::_Exit(90);
        done += std::size_t(count);
    }
}

std::string decodeHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

void flood(long count) {
    std::string chunk(64 * 1024, 'x');
    for (std::size_t i = 63; i < chunk.size(); i += 64) chunk[i] = '\n';
    while (count > 0) {
        const long now = std::min<long>(count, long(chunk.size()));
        writeAll(chunk.substr(0, std::size_t(now)));
        count -= now;
    }
}

void startDescendant(const std::string& pidPath) {
    const pid_t pid = ::fork();
    if (pid < 0) std::_Exit(91);
    if (pid == 0) {
        ::sleep(60);
        std::_Exit(0);
    }
    std::ofstream(pidPath) << pid << '\n';
}

void describeFds() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) std::_Exit(92);
    std::string lines;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == ::dirfd(dir)) continue;
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        lines += std::string(entry->d_name) + ' ' + std::string(target, std::size_t(length > 0 ? length : 0)) + '\n';
    }
    ::closedir(dir);
    writeAll(lines);
}

void describeSignals() {
    std::ifstream status("/proc/self/status");
    std::string line, lines;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) lines += line + '\n';
    }
    writeAll(lines);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    // Read whole and closed at once, so the script file is no descriptor the worker holds.
    std::stringstream script;
    {
        std::ifstream file(argv[1]);
        if (!file) return 65;
        script << file.rdbuf();
    }
    std::string command;
    while (script >> command) {
        if (command == "write") {
            std::string hex;
            script >> hex;
            writeAll(decodeHex(hex));
        } else if (command == "flood") {
            long count = 0;
            script >> count;
            flood(count);
        } else if (command == "descendant") {
            std::string path;
            script >> path;
            startDescendant(path);
        } else if (command == "describe-arguments") {
            std::string lines;
            for (int i = 2; i < argc; ++i) lines += std::string(argv[i]) + '\n';
            writeAll(lines);
        } else if (command == "describe-fds") {
            describeFds();
        } else if (command == "describe-signals") {
            describeSignals();
        } else if (command == "hang") {
            for (;;) ::pause();
        } else if (command == "exit") {
            int status = 0;
            script >> status;
            return status;
        } else {
            return 66;
        }
    }
    return 0;
}
