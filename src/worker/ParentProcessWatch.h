#pragma once

#include <QString>

#include <memory>
#include <thread>

namespace glimmerdeck::worker {

// Watches the app's process on a thread of its own ("parent-watch") through a process descriptor.
// When the app ends first, nobody will remove the workspace or read a reply, so the watch calls
// handleParentExit: the worker removes the workspace and exits at once, whatever the batch is doing.
// Destroying the watch cancels it: the thread is woken and joined, and the workspace stays.
class ParentProcessWatch {
public:
    ParentProcessWatch(int processFd, int wakeFd, QString workspace);
    ~ParentProcessWatch();

    ParentProcessWatch(const ParentProcessWatch&) = delete;
    ParentProcessWatch& operator=(const ParentProcessWatch&) = delete;

private:
    void run();

    int m_processFd;
    int m_wakeFd;
    QString m_workspace;
    std::thread m_thread;
};

// Starts watching `parentProcessID` for the workspace at `workspace`. A process that is already gone
// ends the worker here as handleParentExit does. When the process cannot be watched otherwise (no
// process descriptors, no file descriptors left), the reason goes to standard error and the batch
// runs without a watch: nothing is returned.
std::unique_ptr<ParentProcessWatch> watchParentProcess(int parentProcessID, const QString& workspace);

// Removes the workspace folder with everything in it (links are removed, never followed; a failure
// is ignored) and ends the process with status 1 without a reply.
[[noreturn]] void handleParentExit(const QString& workspace);

} // namespace glimmerdeck::worker
