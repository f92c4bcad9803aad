#pragma once

#include "core/Clock.h"
#include "core/TaskHandle.h"

#include <QList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::sources {

// Watched folders that are not on disk for now (a disk not mounted, a network share away): kept,
// and looked for again every `checkInterval` of the clock until they are back. A mount brings no
// file-system event to the folder's parent, so the folders are checked on a timer instead; the
// checks run off the main thread, where a share that does not answer holds up nothing. Folders are
// compared by their folder key, so any spelling of one folder is that folder. Main thread only.
class MissingFolderWatch {
public:
    static constexpr std::chrono::seconds checkInterval{15};

    // `returned` is called with each folder found again, after it has left the list; `changed`
    // after every change of the list.
    MissingFolderWatch(std::shared_ptr<Clock> clock, std::function<void(const QUrl&)> returned,
                       std::function<void()> changed);
    ~MissingFolderWatch();
    MissingFolderWatch(const MissingFolderWatch&) = delete;
    MissingFolderWatch& operator=(const MissingFolderWatch&) = delete;

    // In the order they were added.
    const QList<QUrl>& folders() const { return m_folders; }
    bool contains(const QUrl& folder) const;
    // Replaces the list (as given) and checks on the next turn of the timer.
    void reset(const QList<QUrl>& folders);
    // The entry taken out of the list (as it was added); none when the folder was not in it.
    std::optional<QUrl> remove(const QUrl& folder);
    // Looks for every folder of the list at once, not waiting for the timer.
    void checkNow();

private:
    void startChecking(bool immediately);
    void takeBackReturned(const QList<QUrl>& returned);

    std::shared_ptr<Clock> m_clock;
    std::function<void(const QUrl&)> m_returned;
    std::function<void()> m_changed;
    QList<QUrl> m_folders;
    std::shared_ptr<TaskHandle> m_checking;
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
};

} // namespace glimmerdeck::sources
