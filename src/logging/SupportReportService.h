#pragma once

#include "core/ActorThread.h"
#include "core/GlimmerdeckError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace glimmerdeck {

class DesktopWorkspace;
class Settings;

// What the support form hands over.
struct SupportReport {
    QString description;
    std::optional<QString> replyTo;
    bool attachLogs = false;
};

class SupportReportError : public GlimmerdeckError {
public:
    enum class Kind { rejected, encodingFailed, attachmentTooLarge, network, rateLimited, invalidEmailURL,
                      unableToOpenMailClient };

    explicit SupportReportError(Kind kind, int status = 0);
    Kind kind() const { return m_kind; }
    // The HTTP status of `rejected` (0 for an answer that was not HTTP).
    int status() const { return m_status; }

private:
    Kind m_kind;
    int m_status;
};

// Sends a support report to the support service as one JSON request, or opens a pre-filled e-mail
// draft and reveals the diagnostics archive for attaching by hand. A serialised object on its own
// thread; the desktop calls run on the main thread.
class SupportReportService {
public:
    struct SystemInfo {
        QString appVersion;
        QString osVersion;
    };
    struct Payload {
        QString description;
        SystemInfo systemInfo;
        std::optional<QString> replyTo;
        std::optional<QString> logsBase64;
        std::optional<QString> logsFilename;
    };

    struct Dependencies {
        // The user defaults: install identifier and the service's host, token and e-mail address.
        std::shared_ptr<Settings> settings;
        // LogExportService::exportArchiveForEmail: the archive's path, or throws.
        std::function<QString()> exportArchiveForEmail;
        std::shared_ptr<DesktopWorkspace> workspace;
        QString appVersion;
        QString osVersion;
        // "https" in the app; tests talk plain HTTP to a loopback server.
        QString scheme = QStringLiteral("https");

        static Dependencies live();
    };

    // Settings keys. Host (optionally with a port), access token and support e-mail address have
    // no default: until they are set, sending fails as encodingFailed and drafts as invalidEmailURL.
    static inline const QString kInstallIdKey = QStringLiteral("supportInstallID");
    static inline const QString kHostKey = QStringLiteral("supportServiceHost");
    static inline const QString kTokenKey = QStringLiteral("supportServiceToken");
    static inline const QString kEmailKey = QStringLiteral("supportEmailAddress");

    static constexpr qint64 kMaxAttachmentBytes = 5'242'880;
    static constexpr int kRequestTimeoutMs = 30'000;

    explicit SupportReportService(Dependencies dependencies);
    ~SupportReportService();
    SupportReportService(const SupportReportService&) = delete;
    SupportReportService& operator=(const SupportReportService&) = delete;

    static SupportReportService& shared();

    // Succeeds when the service accepted the report; throws SupportReportError.
    QCoro::Task<> send(SupportReport report);
    // Succeeds when the mail client took the draft; throws invalidEmailURL or unableToOpenMailClient.
    QCoro::Task<> openDraft(SupportReport report);

    // Compact JSON with the keys in order; absent optionals left out.
    static QByteArray encodePayload(const Payload& payload);
    Payload makePayload(const SupportReport& report, std::optional<QByteArray> archive,
                        const QString& archiveFileName) const;
    // None when the URL or the body cannot be made.
    std::optional<std::pair<QNetworkRequest, QByteArray>> makeRequest(const Payload& payload,
                                                                       const QString& installId) const;
    std::optional<QUrl> makeMailDraftURL(const QString& description, const std::optional<QString>& replyTo,
                                         const std::optional<QString>& archivePath) const;
    // Main thread: opens the draft and, when there is one, reveals the archive; answers whether the
    // draft opened.
    bool openMailDraft(const QUrl& mailUrl, const std::optional<QString>& archivePath) const;
    // The stored identifier lowercased when it is a UUID, else a new one that is stored.
    static QString installID(Settings& settings);

private:
    QCoro::Task<> sendOnService(SupportReport report);
    QCoro::Task<> openDraftOnService(SupportReport report);
    QNetworkAccessManager& network();

    Dependencies m_dependencies;
    std::unique_ptr<ActorThread> m_thread;
    QNetworkAccessManager* m_network = nullptr; // lives on m_thread
};

} // namespace glimmerdeck
