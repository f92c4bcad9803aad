/*
 * Publishes one service on the loopback interface through an Avahi client with its own poll
 * thread. publish goes step by step from interface index to poll, client, entry group, service and
 * commit, and starts the thread last. A step that fails logs its reason and returns null, and the
 * handles made so far free themselves. On success the returned object owns the handles, so its
 * lifetime is that of the advertisement.
 */
#include "assistant/AvahiServiceAdvertisement.h"

#include "logging/AppLogger.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <net/if.h>

namespace glimmerdeck::assistant {

struct AvahiServiceAdvertisement::Handles {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr; // frees its entry groups

    // The order matters: the thread stops first so that no callback runs while the client is being
    // freed, and the client goes before the poll it is attached to. Either pointer may be null
    // when publish gave up part way.
    ~Handles() {
        if (poll) avahi_threaded_poll_stop(poll);
        if (client) avahi_client_free(client);
        if (poll) avahi_threaded_poll_free(poll);
    }
};

namespace {

void skipped(const QString& reason) {
    AppLogger::info(QStringLiteral("Loopback service advertisement skipped (%1)").arg(reason),
                    AppLogger::Category::mcp);
}

QString avahiReason(int error) { return QString::fromUtf8(avahi_strerror(error)); }

} // namespace

AvahiServiceAdvertisement::AvahiServiceAdvertisement(std::unique_ptr<Handles> handles)
    : m_handles(std::move(handles)) {}

AvahiServiceAdvertisement::~AvahiServiceAdvertisement() = default;

std::unique_ptr<AvahiServiceAdvertisement> AvahiServiceAdvertisement::publish(std::uint16_t port) {
    const unsigned interfaceIndex = if_nametoindex(kInterfaceName);
    if (interfaceIndex == 0) {
        skipped(QStringLiteral("no loopback interface"));
        return nullptr;
    }
    auto handles = std::make_unique<Handles>();
    handles->poll = avahi_threaded_poll_new();
    if (!handles->poll) {
        skipped(QStringLiteral("no event loop"));
        return nullptr;
    }
    int error = 0;
    // Without a daemon this fails at once instead of waiting for one.
    handles->client = avahi_client_new(avahi_threaded_poll_get(handles->poll), static_cast<AvahiClientFlags>(0),
                                       [](AvahiClient*, AvahiClientState, void*) {}, nullptr, &error);
    if (!handles->client) {
        skipped(avahiReason(error));
        return nullptr;
    }
    AvahiEntryGroup* group = avahi_entry_group_new(handles->client, [](AvahiEntryGroup*, AvahiEntryGroupState, void*) {},
                                                   nullptr);
    if (!group) {
        skipped(avahiReason(avahi_client_errno(handles->client)));
        return nullptr;
    }
    // Limited to IPv4, as the server listens on 127.0.0.1. The null domain and host leave Avahi's
    // defaults in place.
    error = avahi_entry_group_add_service(group, static_cast<AvahiIfIndex>(interfaceIndex), AVAHI_PROTO_INET,
                                          static_cast<AvahiPublishFlags>(0), kServiceName, kServiceType, nullptr,
                                          nullptr, port, nullptr);
    // Avahi reports failure as a negative code, so the commit runs only after a successful add and
    // one check below covers both calls.
    if (error >= 0) error = avahi_entry_group_commit(group);
    if (error < 0) {
        skipped(avahiReason(error));
        return nullptr;
    }
    // Until here no other thread touches the client, so the calls above need no lock. Avahi calls
    // added after this point must hold the threaded poll's lock.
    if (avahi_threaded_poll_start(handles->poll) < 0) {
        skipped(QStringLiteral("no event loop"));
        return nullptr;
    }
    return std::unique_ptr<AvahiServiceAdvertisement>(new AvahiServiceAdvertisement(std::move(handles)));
}

} // namespace glimmerdeck::assistant
