#include "sources/MissingFolderWatch.h"

#include "core/AsyncKit.h"
#include "sources/FolderKey.h"

#include <QFileInfo>

#include <algorithm>

namespace glimmerdeck::sources {

MissingFolderWatch::MissingFolderWatch(std::shared_ptr<Clock> clock, std::function<void(const QUrl&)> returned,
                                       std::function<void()> changed)
    : m_clock(std::move(clock)), m_returned(std::move(returned)), m_changed(std::move(changed)) {}

MissingFolderWatch::~MissingFolderWatch() {
    if (m_checking) m_checking->cancel();
}

bool MissingFolderWatch::contains(const QUrl& folder) const {
    const QUrl key = folderKey(folder);
    return std::any_of(m_folders.cbegin(), m_folders.cend(), [&key](const QUrl& missing) { return folderKey(missing) == key; });
}

void MissingFolderWatch::reset(const QList<QUrl>& folders) {
    const bool changed = folders != m_folders;
    m_folders = folders;
    startChecking(false);
    if (changed && m_changed) m_changed();
}

std::optional<QUrl> MissingFolderWatch::remove(const QUrl& folder) {
    const QUrl key = folderKey(folder);
    const auto found = std::find_if(m_folders.begin(), m_folders.end(),
                                    [&key](const QUrl& missing) { return folderKey(missing) == key; });
    if (found == m_folders.end()) return std::nullopt;
    const QUrl removed = *found;
    m_folders.erase(found);
    if (m_folders.isEmpty()) startChecking(false);
    if (m_changed) m_changed();
    return removed;
}

void MissingFolderWatch::checkNow() { startChecking(true); }

void MissingFolderWatch::startChecking(bool immediately) {
    if (m_checking) m_checking->cancel();
    m_checking.reset();
    if (m_folders.isEmpty()) return;
    // The task starts on a later turn of the event loop: the first check is due from now.
    const Nanoseconds firstDue = m_clock->continuousNow() + (immediately ? Nanoseconds{0} : Nanoseconds{checkInterval});
    m_checking = TaskHandle::start([this, alive = std::weak_ptr<const int>(m_alive), clock = m_clock,
                                    due = firstDue](CancellationToken token) mutable -> QCoro::Task<> {
        for (;;) {
            try {
                auto waiting = clock->sleepUntil(due, token);
                co_await std::move(waiting);
            } catch (const CancellationError&) {
                co_return;
            }
            if (alive.expired() || token.isCancelled()) co_return;
            auto looking = runOn(Executor::pool(), [folders = m_folders] {
                QList<QUrl> present;
                for (const QUrl& folder : folders)
                    if (QFileInfo(folder.toLocalFile()).isDir()) present.append(folder);
                return present;
            });
            const QList<QUrl> present = co_await std::move(looking);
            if (alive.expired() || token.isCancelled()) co_return;
            if (!present.isEmpty()) takeBackReturned(present);
            if (alive.expired() || token.isCancelled() || m_folders.isEmpty()) co_return;
            due = clock->continuousNow() + checkInterval;
        }
    });
}

void MissingFolderWatch::takeBackReturned(const QList<QUrl>& present) {
    QList<QUrl> returned;
    for (const QUrl& folder : present) {
        const qsizetype before = m_folders.size();
        m_folders.removeIf([key = folderKey(folder)](const QUrl& missing) { return folderKey(missing) == key; });
        if (m_folders.size() < before) returned.append(folder);
    }
    if (returned.isEmpty()) return;
    if (m_changed) m_changed();
    for (const QUrl& folder : returned)
        if (m_returned) m_returned(folder);
}

} // namespace glimmerdeck::sources
