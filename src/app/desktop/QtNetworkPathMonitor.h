#pragma once

#include "app/desktop/NetworkPathMonitor.h"

#include <QNetworkInformation>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace glimmerdeck::app {

// The path monitor over Qt's network information (the NetworkManager backend on Linux). Only a
// network with Internet access is a satisfied path; an unknown reachability is taken as satisfied,
// so a backend that cannot tell never blocks downloads. Without any backend nothing is delivered and
// the path counts as satisfied, which is logged once.
//
// Reports are received on a thread of the monitor's own and handed to the handler there.
class QtNetworkPathMonitor final : public NetworkPathMonitor {
public:
    QtNetworkPathMonitor();
    ~QtNetworkPathMonitor() override;

    static Status statusOf(QNetworkInformation::Reachability reachability);

    void start(PathHandler handler) override;
    Status currentStatus() const override;
    void cancel() override;

private:
    QNetworkInformation* m_information = nullptr; // Qt's process-wide instance; main thread
    QThread m_thread;
    std::unique_ptr<QObject> m_receiver; // lives on m_thread
    std::mutex m_handlerMutex;
    PathHandler m_handler;
};

} // namespace glimmerdeck::app
