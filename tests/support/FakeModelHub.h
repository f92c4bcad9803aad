#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "support/LoopbackTcpServer.h"

class QFile;
class QTcpSocket;

namespace glimmerdeck::test {

// A model hub on 127.0.0.1, on its own thread, answering the public hub's URL shapes from files a test
// adds, with faults a test arms:
//   GET /{owner}/{repo}/resolve/{revision}/{path}  the file; Range "bytes=N-" or "bytes=N-M" gives 206
//                                                  with Content-Range, a range from the end on 416
//   GET /api/models/{owner}/{repo}/tree/{revision} the listing, always recursive (a query is ignored)
//   GET /cdn/{sha256}                              an LFS file's bytes, where large files redirect
// Unknown repositories, revisions and files answer 404 with a JSON error. Every answer closes its
// connection. Bodies are written in chunks as the socket drains, so a slow reader holds the rest back.
//
// Where a call takes a `path`, it names a file's path in its repository (in every repository holding
// it, through resolve or the CDN), or for any other request its URL path without the query.
class FakeModelHub : public LoopbackTcpServer {
public:
    static constexpr int kAlways = -1; // a fault's `times` that is never used up

    struct Request {
        QByteArray method;
        QByteArray target; // as sent, with the query
        QByteArray range;  // the "Range" header, empty when none
        QByteArray acceptEncoding; // the "Accept-Encoding" header, empty when none
        qint64 bodyBytes = 0; // body bytes written in its answer so far (error answers' included)
    };

    // What the listing says of a file instead of what its bytes give; the served bytes stay the same.
    struct ListingOverride {
        std::optional<qint64> size;
        std::optional<QByteArray> sha256;  // hex; the "lfs" oid, and the pointer's blob oid follows it
        std::optional<QByteArray> blobOid; // hex; the top-level "oid"
    };

    FakeModelHub();
    ~FakeModelHub();
    QString fileUrl(const QString& repo, const QString& revision, const QString& path) const;
    QString listingUrl(const QString& repo, const QString& revision) const;

    // `repo` is "owner/name". A file stored in LFS is listed by its pointer and its sha256.
    void addFile(const QString& repo, const QString& revision, const QString& path, const QByteArray& content,
                 bool lfs = false);
    // The same for the file at `file`, mapped rather than read: a model of gigabytes is served from the
    // page cache. The file must stay unchanged while the hub lives.
    void addFileFromDisk(const QString& repo, const QString& revision, const QString& path, const QString& file,
                         bool lfs = false);
    void listingOverride(const QString& repo, const QString& revision, const QString& path, ListingOverride listed);
    // LFS files answer 302 to /cdn/{sha256} on this server, as the public hub sends them to its CDN.
    void setRedirectLargeFiles(bool redirect);

    // Sends the headers with the full length, then closes after `bytes` body bytes. A network access
    // manager at times reports such an answer as finished without error: only its length tells.
    void cutAfter(const QString& path, qint64 bytes, int times = 1);
    // Flips one byte in the middle of the served body.
    void corrupt(const QString& path, int times = 1);
    // Answers `status` with a JSON error instead.
    void fail(const QString& path, int status, int times = 1);
    // Answers a range request with 200 and the whole file, as a server that does not serve ranges.
    void ignoreRange(const QString& path, int times = 1);
    // Holds the body after `afterBytes` until resume().
    void stall(const QString& path, qint64 afterBytes, int times = 1);
    // Lets every held body go on; stalls with times left still hold later answers.
    void resume();
    // Closes every new connection at once without reading it, as with no network.
    void setOffline(bool offline);

    std::vector<Request> requests() const;
    // Body bytes written for `path` over all answers.
    qint64 bodyBytesSent(const QString& path) const;
    // Answers held by a stall now (an answer whose client went away is no longer held).
    int stalledAnswers() const;
    // These run the calling thread's events while they wait, so a client on that thread goes on.
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout);
    bool waitForStall(std::chrono::milliseconds timeout);

private:
    struct File {
        QByteArray content;
        bool lfs = false;
        QByteArray sha256;
        ListingOverride listed;
        std::shared_ptr<QFile> mapped; // what `content` shows, for a file added from disk
    };
    using Revisions = QMap<QString, std::map<QString, File>>; // revision -> path -> file

    enum class FaultKind { Cut, Corrupt, Fail, Stall, IgnoreRange };
    struct Fault {
        FaultKind kind;
        QString path;
        qint64 value; // bytes, or a status
        int times;
    };
    struct Answer;
    struct Body;

    static Answer jsonAnswer(int status, const QByteArray& json, const QString& key);
    static Answer errorAnswer(int status, const QString& message);
    void handle(QTcpSocket* socket);
    // These run under m_mutex.
    Answer route(const QByteArray& method, const QByteArray& target, const QByteArray& range);
    Answer listing(const QString& repo, const QString& revision, const QString& key) const;
    Answer serve(const QStringList& names, const File& file, const QByteArray& range);
    std::optional<qint64> take(FaultKind kind, const QStringList& names);
    void send(QTcpSocket* socket, const Answer& answer);
    void pump(const std::shared_ptr<Body>& body);
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QMap<QString, Revisions> m_repos;
    bool m_redirectLargeFiles = false;
    bool m_offline = false;
    std::vector<Fault> m_faults;
    std::vector<Request> m_requests;
    QMap<QString, qint64> m_bodyBytesSent;
    int m_stalled = 0;
    std::vector<std::weak_ptr<Body>> m_held; // on the server's thread
};

} // namespace glimmerdeck::test
