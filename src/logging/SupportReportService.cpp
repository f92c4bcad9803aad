/*
 * Delivers a support report either as a JSON POST to the support service or as a draft in the
 * user's mail program. send and openDraft move onto the service's own thread, where the archive is
 * exported and the request is made; only opening the draft hops to the main thread. A failed
 * export costs just the attachment, while an oversized archive, a failed request or an unopened
 * draft reaches the caller as SupportReportError. The network manager belongs to the service
 * thread: it is created there on first use and deleted there by the destructor.
 */
#include "logging/SupportReportService.h"

#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "logging/AppLogger.h"
#include "logging/DesktopWorkspace.h"
#include "logging/LogExportService.h"
#include "logging/AppVersion.h"
#include "logging/OperatingSystemVersion.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace glimmerdeck {

using LoggingConfig::Category;

namespace {

QString errorText(SupportReportError::Kind kind) {
    using Kind = SupportReportError::Kind;
    switch (kind) {
    case Kind::rejected: return QStringLiteral("The support service couldn't accept the report right now.");
    case Kind::encodingFailed: return QStringLiteral("The report couldn't be prepared.");
    case Kind::attachmentTooLarge: return QStringLiteral("The error log is too large to send. Try again without it.");
    case Kind::network:
        return QStringLiteral("Glimmerdeck couldn't reach the support service. Check your internet connection.");
    case Kind::rateLimited: return QStringLiteral("You've sent several reports today. Try again tomorrow.");
    case Kind::invalidEmailURL: return QStringLiteral("Failed to prepare the support email.");
    case Kind::unableToOpenMailClient: return QStringLiteral("No application could open the support email.");
    }
    return {};
}

// Blank text counts as absent: "  " gives nullopt and " me " gives "me", so an empty reply field
// never reaches the payload or the draft.
std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

// A missing setting reads as empty text, so callers need one test for both.
QString settingText(const Settings& settings, const QString& key) {
    return settings.stringValue(key).value_or(QString()).trimmed();
}

// An archive for a report: its bytes and name, or nothing when it could not be made or read (the
// report then goes without it, as the warning says).
struct Attachment {
    QByteArray bytes;
    QString fileName;
};

void warnExportFailed(const QString& description) {
    AppLogger::warning(QStringLiteral("Support report: diagnostic archive could not be exported: ") + description,
                       Category::appLifecycle);
}

} // namespace

SupportReportError::SupportReportError(Kind kind, int status)
    : GlimmerdeckError(errorText(kind)), m_kind(kind), m_status(status) {}

SupportReportService::Dependencies SupportReportService::Dependencies::live() {
    Dependencies dependencies;
    dependencies.settings = std::make_shared<Settings>();
    dependencies.exportArchiveForEmail = [] { return LogExportService::shared().exportArchiveForEmail(); };
    dependencies.workspace = DesktopWorkspace::live();
    dependencies.appVersion = appVersionDisplayString();
    dependencies.osVersion = operatingSystemVersionString();
    return dependencies;
}

SupportReportService::SupportReportService(Dependencies dependencies)
    : m_dependencies(std::move(dependencies)),
      m_thread(std::make_unique<ActorThread>(QStringLiteral("support-report"))) {}

SupportReportService::~SupportReportService() {
    // A QObject has to be deleted in the thread it lives in, so the deletion is posted there, and
    // before the reset, after which no executor is left to take it. The job copies the pointer so
    // that it does not touch the service being destroyed.
    if (m_network) m_thread->executor().post([network = m_network] { delete network; });
    m_thread.reset();
}

SupportReportService& SupportReportService::shared() {
    static auto* service = new SupportReportService(Dependencies::live());
    return *service;
}

// Call on the service thread only: the manager belongs to the thread that first gets here, and the
// constructor runs in the caller's thread, which is why it is not created there.
QNetworkAccessManager& SupportReportService::network() {
    if (!m_network) {
        m_network = new QNetworkAccessManager;
        m_network->setTransferTimeout(kRequestTimeoutMs);
    }
    return *m_network;
}

QByteArray SupportReportService::encodePayload(const Payload& payload) {
    // The ordered variant writes keys in insertion order. Absent optionals leave their key out
    // instead of writing null.
    nlohmann::ordered_json json;
    json["description"] = payload.description.toStdString();
    json["systemInfo"] = {{"appVersion", payload.systemInfo.appVersion.toStdString()},
                          {"osVersion", payload.systemInfo.osVersion.toStdString()}};
    if (payload.replyTo) json["replyTo"] = payload.replyTo->toStdString();
    if (payload.logsBase64) json["logsBase64"] = payload.logsBase64->toStdString();
    if (payload.logsFilename) json["logsFilename"] = payload.logsFilename->toStdString();
    // dump throws when a string is not valid UTF-8; makeRequest catches that.
    return QByteArray::fromStdString(json.dump());
}

SupportReportService::Payload SupportReportService::makePayload(const SupportReport& report,
                                                                std::optional<QByteArray> archive,
                                                                const QString& archiveFileName) const {
    Payload payload;
    payload.description = report.description;
    payload.systemInfo = {m_dependencies.appVersion, m_dependencies.osVersion};
    payload.replyTo = trimmedNonEmpty(report.replyTo);
    // Content and file name go in together or not at all. Base64 makes 4 characters of 3 bytes, so
    // 3 MB of archive adds about 4 MB to the body.
    if (archive) {
        payload.logsBase64 = QString::fromLatin1(archive->toBase64());
        payload.logsFilename = archiveFileName;
    }
    return payload;
}

// Answers nullopt for a missing or unusable host and for a payload that cannot be encoded;
// sendOnService reports these as encodingFailed.
std::optional<std::pair<QNetworkRequest, QByteArray>> SupportReportService::makeRequest(const Payload& payload,
                                                                                         const QString& installId) const {
    const QString host = settingText(*m_dependencies.settings, kHostKey);
    // The host setting names a host and maybe a port, nothing that could move the request elsewhere.
    if (host.isEmpty() || host.contains(QRegularExpression(QStringLiteral("[/?#@\\s\\\\]")))) return std::nullopt;
    const QUrl url(m_dependencies.scheme + QStringLiteral("://") + host + QStringLiteral("/api/support"),
                   QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;

    QByteArray body;
    try {
        body = encodePayload(payload);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    QNetworkRequest request(url);
    // The timeout counts time without any transferred bytes, so a slow but moving upload is not
    // cut off.
    request.setTransferTimeout(kRequestTimeoutMs);
    request.setRawHeader("Authorization", "Bearer " + settingText(*m_dependencies.settings, kTokenKey).toUtf8());
    request.setRawHeader("X-Glimmerdeck-Install", installId.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    return std::pair{request, body};
}

// Gives a stable id per installation: a usable stored one is returned, otherwise a new one is made
// and stored so that later reports carry the same.
QString SupportReportService::installID(Settings& settings) {
    if (const auto stored = settings.stringValue(kInstallIdKey)) {
        // Only the plain 8-4-4-4-12 form counts, in either letter case.
        if (stored->size() == 36 && !QUuid::fromString(*stored).isNull()) return stored->toLower();
    }
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    settings.setString(kInstallIdKey, fresh);
    return fresh;
}

std::optional<QUrl> SupportReportService::makeMailDraftURL(const QString& description,
                                                           const std::optional<QString>& replyTo,
                                                           const std::optional<QString>& archivePath) const {
    const QString address = settingText(*m_dependencies.settings, kEmailKey);
    // A "?" or "#" would end the address part of the mailto link early, so such an address yields
    // no draft.
    if (address.isEmpty() || address.contains(QRegularExpression(QStringLiteral("[?#/\\s]")))) return std::nullopt;

    QStringList paragraphs{description.trimmed(), QStringLiteral("App version: ") + m_dependencies.appVersion,
                           QStringLiteral("OS: ") + m_dependencies.osVersion};
    if (const auto reply = trimmedNonEmpty(replyTo)) paragraphs.append(QStringLiteral("Preferred reply address: ") + *reply);
    // A mailto link has no standard field for attachments, so the text asks the user to attach the
    // file. Only the file name is given, which keeps the local folder path out of the mail.
    if (archivePath) {
        paragraphs.append(QStringLiteral("Please attach the diagnostic archive revealed in the file manager: ") +
                          QFileInfo(*archivePath).fileName());
    }
    // Every reserved character of the values is escaped, so an "&" or "=" in the user's text stays
    // in the body instead of starting a new field of the draft.
    const QByteArray encoded = "mailto:" + QUrl::toPercentEncoding(address, "@") + "?subject=" +
                               QUrl::toPercentEncoding(QStringLiteral("Glimmerdeck Support")) + "&body=" +
                               QUrl::toPercentEncoding(paragraphs.join(QStringLiteral("\n\n")));
    // By now "a&b" in the text has become "a%26b", and the break between two paragraphs "%0A%0A".
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

// Runs on the main thread. The archive is revealed even when no mail program opened, so the user
// can still find it; the result tells about the draft alone.
bool SupportReportService::openMailDraft(const QUrl& mailUrl, const std::optional<QString>& archivePath) const {
    const bool opened = m_dependencies.workspace->openUrl(mailUrl);
    if (archivePath) m_dependencies.workspace->revealInFileManager(*archivePath);
    return opened;
}

// The work and executor are named locals: GCC 12 destroys some temporaries of a co_await twice.
QCoro::Task<> SupportReportService::send(SupportReport report) {
    const Executor executor = m_thread->executor();
    // this is captured raw, so the service must outlive the call; the report is copied into the
    // work.
    auto work = [this, report]() -> QCoro::Task<> { co_await sendOnService(report); };
    co_await runOn(executor, std::move(work));
}

QCoro::Task<> SupportReportService::openDraft(SupportReport report) {
    const Executor executor = m_thread->executor();
    auto work = [this, report]() -> QCoro::Task<> { co_await openDraftOnService(report); };
    co_await runOn(executor, std::move(work));
}

QCoro::Task<> SupportReportService::sendOnService(SupportReport report) {
    std::optional<Attachment> attachment;
    if (report.attachLogs) {
        try {
            const QString archivePath = m_dependencies.exportArchiveForEmail();
            QFile archive(archivePath);
            if (archive.open(QIODevice::ReadOnly)) {
                QByteArray bytes = archive.readAll();
                // The error state is read before close, which resets the error text. The file is
                // then removed, as its content is in memory and the request needs no copy on disk.
                const bool readOk = archive.error() == QFileDevice::NoError;
                const QString readError = archive.errorString();
                archive.close();
                QFile::remove(archivePath);
                if (readOk) {
                    attachment = Attachment{std::move(bytes), QFileInfo(archivePath).fileName()};
                } else {
                    warnExportFailed(readError);
                }
            } else {
                const QString openError = archive.errorString();
                QFile::remove(archivePath);
                warnExportFailed(openError);
            }
        } catch (const GlimmerdeckError& error) {
            warnExportFailed(error.description());
        } catch (const std::exception& error) {
            warnExportFailed(QString::fromUtf8(error.what()));
        }
        // Stands outside the try block: thrown inside, this error would be caught as a failed
        // export and the report would go out without the archive. The limit applies to the raw
        // bytes, before Base64, and a size equal to it passes.
        if (attachment && attachment->bytes.size() > kMaxAttachmentBytes) {
            throw SupportReportError(SupportReportError::Kind::attachmentTooLarge);
        }
    }

    const Payload payload = makePayload(report, attachment ? std::optional(attachment->bytes) : std::nullopt,
                                        attachment ? attachment->fileName : QString());
    const QString installId = installID(*m_dependencies.settings);
    const auto request = makeRequest(payload, installId);
    if (!request) throw SupportReportError(SupportReportError::Kind::encodingFailed);

    QNetworkReply* reply = network().post(request->first, request->second);
    auto awaitable = qCoro(reply);
    co_await awaitable.waitForFinished();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError transportError = reply->error();
    // Status and error are copied first, because the reply is deleted once control returns to the
    // event loop and must not be touched below.
    reply->deleteLater();

    // Qt sets a network error for 4xx and 5xx answers too, so the status decides whenever there is
    // one, and the error counts only without it. With neither, status is 0 and the report ends as
    // rejected.
    if (!statusAttribute.isValid()) {
        if (transportError != QNetworkReply::NoError) {
            AppLogger::warning(QStringLiteral("Support report: request failed before a response"), Category::appLifecycle);
            throw SupportReportError(SupportReportError::Kind::network);
        }
    }
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    // For example 204 returns, 429 throws rateLimited, and 503 throws rejected carrying 503.
    if (status >= 200 && status <= 299) {
        AppLogger::info(QStringLiteral("Support report sent (logs attached: ") +
                            (attachment ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')'),
                        Category::appLifecycle);
        co_return;
    }
    if (status == 429) throw SupportReportError(SupportReportError::Kind::rateLimited);
    AppLogger::warning(QStringLiteral("Support report: service returned status ") + QString::number(status),
                       Category::appLifecycle);
    throw SupportReportError(SupportReportError::Kind::rejected, status);
}

// Unlike sendOnService this leaves the archive on disk, because the user has to attach it by hand.
QCoro::Task<> SupportReportService::openDraftOnService(SupportReport report) {
    std::optional<QString> archivePath;
    if (report.attachLogs) {
        try {
            archivePath = m_dependencies.exportArchiveForEmail();
        } catch (const GlimmerdeckError& error) {
            warnExportFailed(error.description());
        } catch (const std::exception& error) {
            warnExportFailed(QString::fromUtf8(error.what()));
        }
    }
    const auto mailUrl = makeMailDraftURL(report.description, report.replyTo, archivePath);
    if (!mailUrl) throw SupportReportError(SupportReportError::Kind::invalidEmailURL);

    const Executor mainThread = Executor::mainThread();
    auto open = [this, url = *mailUrl, archivePath] { return openMailDraft(url, archivePath); };
    const bool opened = co_await runOn(mainThread, std::move(open));
    if (!opened) throw SupportReportError(SupportReportError::Kind::unableToOpenMailClient);
    AppLogger::info(QStringLiteral("Support email draft opened in the default mail client"), Category::appLifecycle);
}

} // namespace glimmerdeck
