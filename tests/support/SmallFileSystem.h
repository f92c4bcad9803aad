#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

namespace glimmerdeck::test {

// A real file system of a fixed size (a tmpfs) over a folder, for tests of a disk that fills up. The
// calling process first moves into a mount namespace of its own, so the mount is seen by it and by the
// children it starts, never by the rest of the machine, and it goes away with the process. The folder's
// files are copied onto the new file system, so a mount over a folder already in use keeps its content.
//
// Needs CAP_SYS_ADMIN (root, as the tests run in CI); elsewhere mount() tells why it cannot.
class SmallFileSystem {
public:
    // Nothing when the mount could not be made; `reason` then says why.
    static std::optional<SmallFileSystem> mount(const QString& folder, std::int64_t bytes, QString* reason);

    SmallFileSystem(SmallFileSystem&&) noexcept;
    SmallFileSystem& operator=(SmallFileSystem&&) = delete;
    ~SmallFileSystem();

    // Fills the file system with a filler file, and every 20 ms again what was given back since (a
    // journal cut short after a failed write, say), as other programs on a full disk take it, until free().
    void keepFull();
    // Removes the filler: the room is back.
    void free();
    std::int64_t availableBytes() const;

private:
    explicit SmallFileSystem(QString folder) : m_folder(std::move(folder)) {}
    QString fillerPath() const;

    QString m_folder; // empty once moved from
    std::unique_ptr<std::atomic<bool>> m_keepingFull = std::make_unique<std::atomic<bool>>(false);
    std::thread m_filler;
};

} // namespace glimmerdeck::test
