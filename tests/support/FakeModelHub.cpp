/*
 * Answers HTTP requests like a model hub: file downloads, revision listings and redirected
 * downloads by digest, from files held in memory or mapped from disk. handle() collects a
 * request's head, records it and has route() build an Answer; send() writes the header and pump()
 * feeds the body in chunks as the socket drains. Tests queue faults, which route() and serve() use
 * up as matching requests come. m_mutex guards the files, faults, requests and counters shared
 * with the test's thread. Bodies and m_held have no lock: they rely on socket signals and calls
 * queued to context() running on one thread.
 */
#include "support/FakeModelHub.h"

#include "support/HttpRequestReader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace glimmerdeck::test {

namespace {

// The most that pump() writes in one go, and the unit of its limit on unsent bytes.
constexpr qint64 kBodyChunk = 64 * 1024;

QByteArray hexDigest(const QByteArray& data, QCryptographicHash::Algorithm algorithm) {
    return QCryptographicHash::hash(data, algorithm).toHex();
}

// Git's object id of a blob: the sha1 of "blob <size>\0" and the content.
QByteArray blobOid(const QByteArray& content) {
    // The size is part of what is hashed: "hello" is hashed as "blob 5", a zero byte and "hello".
    return hexDigest("blob " + QByteArray::number(content.size()) + '\0' + content, QCryptographicHash::Sha1);
}

// The small text Git stores in place of an LFS file. Its bytes matter, since listing() hashes them
// and reports their count: with a digest of 64 characters it is 125 bytes plus the digits of the
// size, so 129 for size 1000.
QByteArray lfsPointer(const QByteArray& sha256, qint64 size) {
    return "version https://git-lfs.github.com/spec/v1\noid sha256:" + sha256 + "\nsize " + QByteArray::number(size) +
           "\n";
}

QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// "bytes=N-" or "bytes=N-M" as a first byte and an optional last; anything else is no range.
std::optional<std::pair<qint64, std::optional<qint64>>> parseRange(const QByteArray& range) {
    if (!range.startsWith("bytes=")) return std::nullopt;
    const QByteArray spec = range.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    // A dash at 0 is the suffix form, such as "bytes=-500". It counts as no range here, so the
    // whole file is sent.
    if (dash <= 0) return std::nullopt;
    bool ok = false;
    const qint64 first = spec.left(dash).toLongLong(&ok);
    if (!ok || first < 0) return std::nullopt;
    const QByteArray rest = spec.mid(dash + 1);
    if (rest.isEmpty()) return std::pair{first, std::optional<qint64>()};
    // "bytes=0-99" gives 0 and 99. A list such as "bytes=0-1,5-6" leaves "1,5-6", which is no
    // number, and is refused as a whole.
    const qint64 last = rest.toLongLong(&ok);
    if (!ok || last < first) return std::nullopt;
    return std::pair{first, std::optional<qint64>(last)};
}

} // namespace

// What route() decides about a request, before anything is written. `content` is the whole file
// even for a range; `begin` and `length` pick the part to send.
struct FakeModelHub::Answer {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray headers; // further header lines, each ending in "\r\n"
    QByteArray content;
    qint64 begin = 0;
    qint64 length = 0; // announced as Content-Length
    QString key;       // what bodyBytesSent() counts the body under
    size_t request = 0; // its index in m_requests
    // Both count body bytes of this answer, not offsets in the file: a cut after 10 in a range
    // from 1000 sends bytes 1000 to 1009.
    std::optional<qint64> cutAfter;
    std::optional<qint64> stallAfter;
    bool corrupt = false;
};

// The progress of one body on its socket. The socket's connections share ownership of it, while
// m_held has just weak pointers, so a held body goes away with its socket.
struct FakeModelHub::Body {
    QPointer<QTcpSocket> socket;
    QByteArray content;
    qint64 begin = 0;
    qint64 length = 0; // bytes to send, short of the announced length when cut
    qint64 sent = 0;
    std::optional<qint64> stallAfter;
    std::optional<qint64> corruptAt; // offset in `content`
    QString key;
    size_t request = 0;
    // True while the body counts in m_stalled. Whoever clears it, resume() or the socket's end,
    // also takes one off the count, so it is taken off once.
    bool held = false;
};

FakeModelHub::Answer FakeModelHub::jsonAnswer(int status, const QByteArray& json, const QString& key) {
    Answer answer;
    answer.status = status;
    answer.content = json;
    answer.length = json.size();
    answer.key = key;
    return answer;
}

// Not counted in bodyBytesSent(): that counts what a path's own answers carried.
FakeModelHub::Answer FakeModelHub::errorAnswer(int status, const QString& message) {
    const QJsonObject error{{QStringLiteral("error"), message}};
    return jsonAnswer(status, QJsonDocument(error).toJson(QJsonDocument::Compact), {});
}

FakeModelHub::FakeModelHub()
    : LoopbackTcpServer(QStringLiteral("fake-model-hub"), [this](QTcpSocket* socket) { handle(socket); }) {}

FakeModelHub::~FakeModelHub() {
    // Stopped here and not left to the base class: the request handler uses members that are gone
    // by the time the base destructor runs.
    stop();
}

// The path keeps its slashes and has its segments encoded one by one, but a slash in the revision
// is encoded too: "refs/pr/1" becomes "refs%2Fpr%2F1" and stays one segment, as route() expects.
QString FakeModelHub::fileUrl(const QString& repo, const QString& revision, const QString& path) const {
    QStringList segments;
    for (const QString& segment : path.split(QLatin1Char('/')))
        segments << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return baseUrl() + QLatin1Char('/') + repo + QStringLiteral("/resolve/") +
           QString::fromLatin1(QUrl::toPercentEncoding(revision)) + QLatin1Char('/') + segments.join(QLatin1Char('/'));
}

QString FakeModelHub::listingUrl(const QString& repo, const QString& revision) const {
    return baseUrl() + QStringLiteral("/api/models/") + repo + QStringLiteral("/tree/") +
           QString::fromLatin1(QUrl::toPercentEncoding(revision));
}

void FakeModelHub::addFile(const QString& repo, const QString& revision, const QString& path, const QByteArray& content,
                           bool lfs) {
    std::lock_guard lock(m_mutex);
    // Replaces the whole entry, including an earlier listingOverride() for the path, so overrides
    // have to come after the file.
    m_repos[repo][revision][path] = File{content, lfs, hexDigest(content, QCryptographicHash::Sha256), {}, {}};
}

void FakeModelHub::addFileFromDisk(const QString& repo, const QString& revision, const QString& path,
                                   const QString& file, bool lfs) {
    auto mapped = std::make_shared<QFile>(file);
    const uchar* data = mapped->open(QIODevice::ReadOnly) ? mapped->map(0, mapped->size()) : nullptr;
    if (data == nullptr) throw std::runtime_error("cannot map " + file.toStdString());
    // fromRawData() copies nothing: the array points into the mapping. The entry therefore keeps
    // the QFile as well, whose end would unmap the bytes. Hashing comes before the lock, so that a
    // large file does not hold up answers meanwhile.
    const QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char*>(data), mapped->size());
    const QByteArray sha256 = hexDigest(content, QCryptographicHash::Sha256);
    std::lock_guard lock(m_mutex);
    m_repos[repo][revision][path] = File{content, lfs, sha256, {}, std::move(mapped)};
}

void FakeModelHub::listingOverride(const QString& repo, const QString& revision, const QString& path,
                                   ListingOverride listed) {
    std::lock_guard lock(m_mutex);
    // Changes what listing() reports, not what is served, so a client can be shown a size or
    // digest that the download does not match.
    m_repos[repo][revision][path].listed = std::move(listed);
}

void FakeModelHub::setRedirectLargeFiles(bool redirect) {
    std::lock_guard lock(m_mutex);
    m_redirectLargeFiles = redirect;
}

void FakeModelHub::cutAfter(const QString& path, qint64 bytes, int times) {
    std::lock_guard lock(m_mutex);
    // The third field depends on the kind: a byte count for Cut and Stall, the status for Fail,
    // unused for the others.
    m_faults.push_back({FaultKind::Cut, path, bytes, times});
}

void FakeModelHub::corrupt(const QString& path, int times) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back({FaultKind::Corrupt, path, 0, times});
}

void FakeModelHub::fail(const QString& path, int status, int times) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back({FaultKind::Fail, path, status, times});
}

void FakeModelHub::ignoreRange(const QString& path, int times) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back({FaultKind::IgnoreRange, path, 0, times});
}

void FakeModelHub::stall(const QString& path, qint64 afterBytes, int times) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back({FaultKind::Stall, path, afterBytes, times});
}

void FakeModelHub::resume() {
    // m_held and the bodies belong to the serving side, so the work is queued there; resume() may
    // return before any byte moves.
    QMetaObject::invokeMethod(
        context(),
        [this] {
            // The list is emptied first, so entries whose body is gone are dropped too.
            for (const auto& weak : std::exchange(m_held, {})) {
                const auto body = weak.lock();
                if (!body || !body->held) continue;
                body->held = false;
                // Without this, pump() would reach the same stop and hold the body again at once.
                body->stallAfter.reset();
                {
                    std::lock_guard lock(m_mutex);
                    --m_stalled;
                }
                pump(body);
            }
            m_changed.notify_all();
        },
        Qt::QueuedConnection);
}

void FakeModelHub::setOffline(bool offline) {
    std::lock_guard lock(m_mutex);
    m_offline = offline;
}

std::vector<FakeModelHub::Request> FakeModelHub::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

qint64 FakeModelHub::bodyBytesSent(const QString& path) const {
    std::lock_guard lock(m_mutex);
    return m_bodyBytesSent.value(path);
}

int FakeModelHub::stalledAnswers() const {
    std::lock_guard lock(m_mutex);
    return m_stalled;
}

// Counts from the start of the hub, not from this call: with two requests already recorded,
// waiting for the next one means asking for 3.
bool FakeModelHub::waitForRequests(size_t count, std::chrono::milliseconds timeout) {
    return waitFor([&] { return m_requests.size() >= count; }, timeout);
}

bool FakeModelHub::waitForStall(std::chrono::milliseconds timeout) {
    return waitFor([&] { return m_stalled > 0; }, timeout);
}

bool FakeModelHub::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Runs without the lock, because the handlers it calls may use the hub's own locking
        // methods. `done` is the opposite: it runs with m_mutex held and must not lock it.
        QCoreApplication::processEvents();
        std::unique_lock lock(m_mutex);
        // Woken at once by a change; the bound only lets this thread's own events in between.
        if (m_changed.wait_for(lock, std::chrono::milliseconds(5), done)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

void FakeModelHub::handle(QTcpSocket* socket) {
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    {
        std::lock_guard lock(m_mutex);
        // Asked once per connection, when it is accepted: going offline drops new connections
        // without an answer, while those already accepted go on.
        if (m_offline) {
            socket->abort();
            socket->deleteLater();
            return;
        }
    }
    // A head can arrive in several pieces, so the bytes gather in a buffer that the connection's
    // lambda keeps alive.
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered] {
        // One request per connection, in line with the "Connection: close" that send() writes;
        // later bytes are left alone.
        if (*answered) return;
        buffer->append(socket->readAll());
        const auto head = readRequestHead(*buffer);
        if (!head) return;
        *answered = true;
        const Request request{head->method, head->target, head->headers.value("range"),
                              head->headers.value("accept-encoding"), 0};
        Answer answer;
        {
            std::lock_guard lock(m_mutex);
            // Recorded before routing and under the same lock, so requests that end in an error
            // count too, and the last index is this request's own.
            m_requests.push_back(request);
            answer = route(request.method, request.target, request.range);
            answer.request = m_requests.size() - 1;
        }
        m_changed.notify_all();
        send(socket, answer);
    });
}

// Uses up one fault of `kind` for any of `names` and returns its value; the caller holds m_mutex.
// Faults are tried in the order they were added: fail(p, 500, 1) and then fail(p, 503, 1) give
// 500, 503 and then no fault. A count of 0 is spent, and a negative one never runs out.
std::optional<qint64> FakeModelHub::take(FaultKind kind, const QStringList& names) {
    for (Fault& fault : m_faults) {
        if (fault.kind != kind || fault.times == 0 || !names.contains(fault.path)) continue;
        if (fault.times > 0) --fault.times;
        return fault.value;
    }
    return std::nullopt;
}

FakeModelHub::Answer FakeModelHub::route(const QByteArray& method, const QByteArray& target, const QByteArray& range) {
    // The query is dropped and the path split before decoding, so an encoded slash stays inside
    // its segment. "/org/name/resolve/main/sub/a.bin" gives six segments, with the file's path
    // from index 4 on.
    const QByteArray urlPath = target.split('?').value(0);
    QStringList segments;
    for (const QByteArray& segment : urlPath.mid(1).split('/'))
        segments << QString::fromUtf8(QByteArray::fromPercentEncoding(segment));
    const QString urlKey = QString::fromUtf8(urlPath);

    if (segments.size() >= 5 && segments[2] == QLatin1String("resolve")) {
        const QString repo = segments[0] + QLatin1Char('/') + segments[1];
        const QString path = segments.mid(4).join(QLatin1Char('/'));
        const File* file = nullptr;
        if (const auto revisions = m_repos.find(repo); revisions != m_repos.end())
            if (const auto files = revisions->find(segments[3]); files != revisions->end())
                if (const auto found = files->find(path); found != files->end()) file = &found->second;
        // A fault may name the file's path or the URL's path. For an unknown file just the URL's
        // path counts, so a download that would give 404 can still be made to fail otherwise.
        const QStringList names = file == nullptr ? QStringList{urlKey} : QStringList{path, urlKey};
        if (const auto status = take(FaultKind::Fail, names))
            return errorAnswer(int(*status), QStringLiteral("Fault"));
        if (method != "GET") return errorAnswer(405, QStringLiteral("Method not allowed"));
        if (file == nullptr) return errorAnswer(404, QStringLiteral("Entry not found"));
        // Cut, corrupt, stall and ignored-range faults are not used up by the redirect; they wait
        // for the request to /cdn/ that follows. A Fail fault is taken by whichever of the two
        // requests comes first.
        if (m_redirectLargeFiles && file->lfs) {
            Answer redirect = jsonAnswer(302, {}, path);
            redirect.headers = "Location: " + baseUrl().toLatin1() + "/cdn/" + file->sha256 + "\r\n";
            return redirect;
        }
        return serve(names, *file, range);
    }

    if (segments.size() == 6 && segments[0] == QLatin1String("api") && segments[1] == QLatin1String("models") &&
        segments[4] == QLatin1String("tree")) {
        if (const auto status = take(FaultKind::Fail, {urlKey}))
            return errorAnswer(int(*status), QStringLiteral("Fault"));
        if (method != "GET") return errorAnswer(405, QStringLiteral("Method not allowed"));
        return listing(segments[2] + QLatin1Char('/') + segments[3], segments[5], urlKey);
    }

    if (segments.size() == 2 && segments[0] == QLatin1String("cdn")) {
        for (const Revisions& revisions : m_repos)
            for (const auto& files : revisions)
                for (const auto& [path, file] : files) {
                    // The digest in the redirect is of the real content, whatever the listing was
                    // told to claim. Files with equal content share it; the first one found lends
                    // its path for faults and counts.
                    if (file.sha256 != segments[1].toLatin1()) continue;
                    const QStringList names{path, urlKey};
                    if (const auto status = take(FaultKind::Fail, names))
                        return errorAnswer(int(*status), QStringLiteral("Fault"));
                    if (method != "GET") return errorAnswer(405, QStringLiteral("Method not allowed"));
                    return serve(names, file, range);
                }
    }

    if (const auto status = take(FaultKind::Fail, {urlKey})) return errorAnswer(int(*status), QStringLiteral("Fault"));
    return errorAnswer(404, QStringLiteral("Not found"));
}

FakeModelHub::Answer FakeModelHub::listing(const QString& repo, const QString& revision, const QString& key) const {
    const auto revisions = m_repos.find(repo);
    if (revisions == m_repos.end()) return errorAnswer(404, QStringLiteral("Repository not found"));
    const auto files = revisions->find(revision);
    if (files == revisions->end()) return errorAnswer(404, QStringLiteral("Invalid rev id: ") + revision);
    QJsonArray entries;
    for (const auto& [path, file] : *files) {
        // An overridden size also goes into the LFS pointer text below, so the pointer's object id
        // changes with it and the listing stays consistent in itself.
        const qint64 size = file.listed.size.value_or(file.content.size());
        QJsonObject entry{{QStringLiteral("type"), QStringLiteral("file")},
                          {QStringLiteral("size"), size},
                          {QStringLiteral("path"), path}};
        // An LFS file's own bytes are never hashed here: a listing of a model of gigabytes stays quick.
        QByteArray oid;
        if (!file.lfs) {
            oid = blobOid(file.content);
        } else {
            const QByteArray sha256 = file.listed.sha256.value_or(file.sha256);
            const QByteArray pointer = lfsPointer(sha256, size);
            oid = blobOid(pointer);
            entry.insert(QStringLiteral("lfs"), QJsonObject{{QStringLiteral("oid"), QString::fromLatin1(sha256)},
                                                            {QStringLiteral("size"), size},
                                                            {QStringLiteral("pointerSize"), pointer.size()}});
        }
        entry.insert(QStringLiteral("oid"), QString::fromLatin1(file.listed.blobOid.value_or(oid)));
        entries.append(entry);
    }
    return jsonAnswer(200, QJsonDocument(entries).toJson(QJsonDocument::Compact), key);
}

FakeModelHub::Answer FakeModelHub::serve(const QStringList& names, const File& file, const QByteArray& range) {
    const qint64 total = file.content.size();
    Answer answer;
    answer.contentType = "application/octet-stream";
    answer.headers = "Accept-Ranges: bytes\r\n";
    answer.content = file.content;
    answer.length = total;
    // The file's path, both for direct and for redirected downloads, so their bytes add up under
    // one name.
    answer.key = names[0];
    // An IgnoreRange fault is used up just when a valid range was asked for; the answer is then a
    // 200 with the whole file.
    if (const auto bytes = parseRange(range); bytes && !take(FaultKind::IgnoreRange, names)) {
        const auto [first, last] = *bytes;
        // No byte to give, which is also the case for "bytes=0-" on an empty file. Returning here
        // leaves the faults below for a later answer.
        if (first >= total) {
            answer.status = 416;
            answer.headers += "Content-Range: bytes */" + QByteArray::number(total) + "\r\n";
            answer.length = 0;
            return answer;
        }
        // A last byte past the end is clamped: "bytes=900-2000" of 1000 bytes gives 900-999/1000
        // and a length of 100.
        const qint64 end = std::min(last.value_or(total - 1), total - 1);
        answer.status = 206;
        answer.headers += "Content-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(end) + '/' +
                          QByteArray::number(total) + "\r\n";
        answer.begin = first;
        answer.length = end - first + 1;
    }
    // The three are taken independently, so one answer can be corrupted, stall and then be cut.
    answer.cutAfter = take(FaultKind::Cut, names);
    answer.corrupt = take(FaultKind::Corrupt, names).has_value();
    answer.stallAfter = take(FaultKind::Stall, names);
    return answer;
}

void FakeModelHub::send(QTcpSocket* socket, const Answer& answer) {
    socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\nContent-Type: " +
                  answer.contentType + "\r\nContent-Length: " + QByteArray::number(answer.length) +
                  "\r\nConnection: close\r\n" + answer.headers + "\r\n");
    auto body = std::make_shared<Body>();
    body->socket = socket;
    body->content = answer.content;
    body->begin = answer.begin;
    // The header above announced the full length, so after a cut the client sees the connection
    // close too early. A cut beyond the end changes nothing.
    body->length = std::min(answer.length, answer.cutAfter.value_or(answer.length));
    body->stallAfter = answer.stallAfter;
    // The middle of the announced part: for bytes 1000 to 2999 it is offset 2000. A cut before
    // that point ends the body without the changed byte.
    if (answer.corrupt && answer.length > 0) body->corruptAt = answer.begin + answer.length / 2;
    body->key = answer.key;
    body->request = answer.request;
    // Carries the body on: whenever the socket has written something, pump() tops up its buffer.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, body] { pump(body); });
    // A held answer whose client went away holds nothing any more.
    QObject::connect(socket, &QObject::destroyed, context(), [this, body] {
        if (!body->held) return;
        body->held = false;
        {
            std::lock_guard lock(m_mutex);
            --m_stalled;
        }
        m_changed.notify_all();
    });
    pump(body);
}

// Writes until the body is done, held or has enough waiting in the socket, then returns;
// bytesWritten or resume() calls it again. The limit keeps a large file from being buffered whole:
// another chunk goes in only below 128 KiB unsent.
void FakeModelHub::pump(const std::shared_ptr<Body>& body) {
    QTcpSocket* socket = body->socket;
    if (socket == nullptr || body->held) return;
    while (body->sent < body->length && socket->bytesToWrite() < 2 * kBodyChunk) {
        const qint64 stop = std::min(body->length, body->stallAfter.value_or(body->length));
        // Short of the body's end, so this is a stall. After 100000 bytes, for example, chunks of
        // 65536 and 34464 go out and the next round stops here; a stall after 0 sends just the
        // header.
        if (body->sent >= stop) {
            body->held = true;
            m_held.push_back(body);
            {
                std::lock_guard lock(m_mutex);
                ++m_stalled;
            }
            m_changed.notify_all();
            return;
        }
        const qint64 offset = body->begin + body->sent;
        const qint64 n = std::min(kBodyChunk, stop - body->sent);
        if (body->corruptAt && *body->corruptAt >= offset && *body->corruptAt < offset + n) {
            // Changed in a copy, as the file's bytes are shared with other answers and may be a
            // read-only mapping. Inverting the bits guarantees a different byte while the length
            // stays right, so a client notices by digest alone.
            QByteArray chunk(body->content.constData() + offset, n);
            chunk[*body->corruptAt - offset] = char(~chunk[*body->corruptAt - offset]);
            socket->write(chunk);
        } else {
            socket->write(body->content.constData() + offset, n);
        }
        body->sent += n;
        std::lock_guard lock(m_mutex);
        // Found by index, because m_requests may have grown and moved its elements since the
        // answer began.
        m_requests[body->request].bodyBytes += n;
        if (!body->key.isEmpty()) m_bodyBytesSent[body->key] += n;
    }
    // Reached at once for an empty body. The socket still sends what it has buffered before it
    // closes.
    if (body->sent >= body->length) socket->disconnectFromHost();
}

} // namespace glimmerdeck::test
