/*
 * Publishes the port by writing a temporary file in the checked endpoint folder and renaming it
 * over the real name. Writing and removing both reach the files relative to the folder's open
 * descriptor. Writing first repairs the folder's mode and then applies the strict check, whereas
 * removal applies the strict check alone. Errors travel as std::system_error through fail();
 * writing passes them on and removal swallows them.
 */
#include "assistant/MCPEndpointFile.h"

#include "core/FileDescriptor.h"
#include "engines/mcp/CachedMCPEndpointRecord.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace glimmerdeck::assistant {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

[[noreturn]] void fail(int code, const std::string& what) { throw std::system_error(code, std::generic_category(), what); }


// The folder's descriptor, never through a symbolic link; a link or a non-directory is ENOTDIR.
int openFolder(const std::string& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) fail(errno == ELOOP ? ENOTDIR : errno, folder);
    return descriptor;
}

// The checks on the opened folder: ours, and (unless tolerated) not writable by group or others.
void validateFolder(int descriptor, const std::string& folder, bool tolerateGroupOrOtherWrite) {
    struct stat status {};
    // Asks the open descriptor, not the path, so the answer is about the very folder used later.
    if (::fstat(descriptor, &status) < 0) fail(errno, folder);
    if (!S_ISDIR(status.st_mode)) fail(ENOTDIR, folder);
    if (status.st_uid != ::geteuid()) fail(EPERM, folder);
    if (!tolerateGroupOrOtherWrite && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) fail(EACCES, folder);
}

// Makes the missing folders of `folder` at 0700; an existing one is left as it is here.
void makeFolders(const std::string& folder) {
    // The search starts at 1 to skip the leading slash: "/a/b" makes "/a", then npos selects the
    // whole path "/a/b" and ends the loop.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (::mkdir(prefix.c_str(), kFolderMode) < 0 && errno != EEXIST) fail(errno, prefix);
        if (slash == std::string::npos) return;
    }
}

int prepareFolder(const std::string& folder) {
    struct stat status {};
    // lstat sees a dangling link as present, so no folders are made for it and openFolder() then
    // rejects it.
    if (::lstat(folder.c_str(), &status) < 0) {
        if (errno != ENOENT) fail(errno, folder);
        makeFolders(folder);
    }
    const int descriptor = openFolder(folder);
    FileDescriptor guard(descriptor);
    // Ownership is checked before the mode is changed. A folder at 0775 passes here, becomes 0700,
    // and the second check confirms that the write bits are gone.
    validateFolder(descriptor, folder, true);
    if (::fchmod(descriptor, kFolderMode) < 0) fail(errno, folder);
    validateFolder(descriptor, folder, false);
    // The guard closes its own descriptor on return, so the caller receives a duplicate to own; a
    // failed dup arrives as a negative value.
    return ::dup(guard.get());
}

void writeAll(int descriptor, const std::string& bytes, const std::string& what) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write() may take fewer bytes than asked, so each round goes on from what has been
        // written.
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail(errno, what);
        }
        written += static_cast<std::size_t>(count);
    }
}

} // namespace

void MCPEndpointFile::writeEndpointFile(std::uint16_t port) const {
    const std::string& folderPath = m_location.folder();
    const FileDescriptor folder(prepareFolder(folderPath));
    if (folder.get() < 0) fail(errno, folderPath);
    const std::string bytes = mcp::CachedMCPEndpointRecord::forServerPort(port).encode();
    const std::string fileName(mcp::MCPEndpointLocation::fileName);
    const std::string temporaryName = "." + fileName + "." + std::to_string(::getpid()) + ".tmp";
    // A leftover of a writer that died stays in the way of O_EXCL otherwise.
    ::unlinkat(folder.get(), temporaryName.c_str(), 0);
    const int fileDescriptor = ::openat(folder.get(), temporaryName.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fileDescriptor < 0) fail(errno, temporaryName);
    try {
        const FileDescriptor file(fileDescriptor);
        writeAll(file.get(), bytes, temporaryName);
        // The mode given to openat is reduced by the umask, so it is set again exactly.
        if (::fchmod(file.get(), kFileMode) < 0) fail(errno, temporaryName);
        // The contents are flushed before the rename, so that a crash does not leave the published
        // name on a file whose data never reached the disk.
        if (::fsync(file.get()) < 0) fail(errno, temporaryName);
        if (::renameat(folder.get(), temporaryName.c_str(), folder.get(), fileName.c_str()) < 0)
            fail(errno, fileName);
    } catch (...) {
        ::unlinkat(folder.get(), temporaryName.c_str(), 0);
        throw;
    }
    ::fsync(folder.get());
}

void MCPEndpointFile::removeEndpointFile() const noexcept {
    try {
        const FileDescriptor folder(openFolder(m_location.folder()));
        validateFolder(folder.get(), m_location.folder(), false);
        ::unlinkat(folder.get(), std::string(mcp::MCPEndpointLocation::fileName).c_str(), 0);
    } catch (const std::system_error&) {
        // A folder that fails the strict check keeps its file; nothing is reported.
    }
}

} // namespace glimmerdeck::assistant
