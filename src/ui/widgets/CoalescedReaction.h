#pragma once

#include <QObject>

#include <functional>
#include <utility>

namespace glimmerdeck::ui {

// One reaction per main-loop pass to any number of changes of the signals it watches: the first
// change queues the reaction, later ones before it runs are folded into it, and the reaction reads
// the values current when it runs. Destroying the object drops a queued reaction.
class CoalescedReaction final : public QObject {
public:
    CoalescedReaction(std::function<void()> reaction, QObject* parent)
        : QObject(parent), m_reaction(std::move(reaction)) {}

    template <typename Sender, typename Signal> CoalescedReaction& watch(const Sender* sender, Signal signal) {
        connect(sender, signal, this, &CoalescedReaction::trigger);
        return *this;
    }

    void trigger() {
        if (m_queued) return;
        m_queued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_queued = false;
                m_reaction();
            },
            Qt::QueuedConnection);
    }

private:
    std::function<void()> m_reaction;
    bool m_queued = false;
};

} // namespace glimmerdeck::ui
