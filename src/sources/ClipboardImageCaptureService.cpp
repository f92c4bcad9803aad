#include "sources/ClipboardImageCaptureService.h"

#include "core/AsyncKit.h"
#include "library/CanonicalFileURL.h"
#include "logging/AppLogger.h"
#include "platform/imagesource/ImageSource.h"
#include "sources/ClipboardPasteboardPoller.h"
#include "sources/ClipboardWorker.h"
#include "sources/ScreenshotImageClassifier.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace glimmerdeck::sources {

using LoggingConfig::Category;

const QString ClipboardImageCaptureService::kStartFailedText =
    QStringLiteral("Could not start clipboard image capture. Check access to Pictures and try again.");
const QString ClipboardImageCaptureService::kReadFailedText =
    QStringLiteral("Could not read the clipboard. Try turning Clipboard on again.");

ClipboardImageCaptureService::ClipboardImageCaptureService(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_registerDestination(std::move(dependencies.registerDestination)),
      m_userDefaults(std::move(dependencies.userDefaults)),
      m_destination(dependencies.destination.value_or(defaultDestination())),
      m_isLikelyScreenshot(std::move(dependencies.isLikelyScreenshot)),
      m_makePoller(std::move(dependencies.makePoller)) {
    if (m_userDefaults->boolValue(QString::fromLatin1(kCaptureCopiedImagesKey)).value_or(false)) {
        m_captureState.availability = Availability::enabled();
    }
}

ClipboardImageCaptureService::~ClipboardImageCaptureService() {
    // The monitor holds the service weakly: cancelled and with its worker gone, it ends on its own.
    if (const auto task = recordedTask()) task->cancel();
    terminateWorker();
}

QUrl ClipboardImageCaptureService::defaultDestination() {
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty()) pictures = QDir::homePath() + QStringLiteral("/Pictures");
    return QUrl::fromLocalFile(pictures + QStringLiteral("/Glimmerdeck/Copied Images/"));
}

QCoro::Task<bool> ClipboardImageCaptureService::classifyScreenshot(QByteArray image) {
    auto classify = runOn(Executor::pool(), [image = std::move(image)] {
        return ScreenshotImageClassifier::isLikelyScreenshot(image);
    });
    co_return co_await std::move(classify);
}

ClipboardImageCaptureService::PollerFactory ClipboardImageCaptureService::livePollerFactory(
    std::optional<QString> executable) {
    return [executable = std::move(executable)](const QString& pasteboardName) {
        return std::make_shared<ClipboardPasteboardPoller>(pasteboardName, executable);
    };
}

void ClipboardImageCaptureService::setCaptureState(CaptureState state) {
    if (state == m_captureState) return;
    m_captureState = std::move(state);
    Q_EMIT captureStateChanged();
}

void ClipboardImageCaptureService::setAvailability(Availability availability) {
    setCaptureState({m_captureState.phase, std::move(availability)});
}

void ClipboardImageCaptureService::writeSwitch(bool on) {
    m_userDefaults->setBool(QString::fromLatin1(kCaptureCopiedImagesKey), on);
}

QCoro::Task<> ClipboardImageCaptureService::setEnabled(bool on) {
    if (m_captureState.phase == CaptureState::Phase::enabling) co_return;
    if (!on) {
        if (isCaptureOn()) {
            tearDownMonitor();
            setAvailability(Availability::disabled());
            writeSwitch(false);
        }
        co_return;
    }
    if (isCaptureOn() && recordedTask()) co_return;

    setCaptureState({CaptureState::Phase::enabling, m_captureState.availability});
    if (!QDir().mkpath(m_destination.toLocalFile())) {
        stopCapture(kStartFailedText);
        writeSwitch(false);
    } else {
        const QPointer<ClipboardImageCaptureService> self(this);
        auto registration = m_registerDestination(m_destination);
        const bool registered = co_await std::move(registration);
        if (!self) co_return;
        if (!registered) {
            stopCapture(kStartFailedText);
            writeSwitch(false);
        } else {
            setAvailability(Availability::enabled(recordedTask()));
            writeSwitch(true);
            startClipboardMonitor();
        }
    }
    setCaptureState({CaptureState::Phase::settled, m_captureState.availability});
}

void ClipboardImageCaptureService::resumeCaptureAtLaunch() {
    if (!isCaptureOn()) return;
    if (QFileInfo::exists(m_destination.toLocalFile())) {
        startClipboardMonitor();
    } else {
        stopCapture(std::nullopt);
        writeSwitch(false);
    }
}

void ClipboardImageCaptureService::tearDownMonitor() {
    const bool wasOn = isCaptureOn();
    if (const auto task = recordedTask()) task->cancel();
    terminateWorker();
    m_pasteboardPoller.reset();
    setAvailability(wasOn ? Availability::enabled() : Availability::disabled(m_captureState.availability.error));
}

void ClipboardImageCaptureService::suspendForLibraryReset() {
    tearDownMonitor();
    setAvailability(Availability::disabled(m_captureState.availability.error));
}

void ClipboardImageCaptureService::handleWatchedFolderRemoved(const QUrl& folder) {
    if (library::canonicalFilePath(folder.toLocalFile()) != library::canonicalFilePath(m_destination.toLocalFile())) {
        return;
    }
    tearDownMonitor();
    setAvailability(Availability::disabled());
    writeSwitch(false);
}

void ClipboardImageCaptureService::startClipboardMonitor() {
    if (recordedTask()) return;
    const QPointer<ClipboardImageCaptureService> self(this);
    setAvailability(Availability::enabled(
        TaskHandle::start([self](CancellationToken token) { return monitorClipboard(self, std::move(token)); })));
}

void ClipboardImageCaptureService::stopCapture(std::optional<QString> error) {
    terminateWorker();
    const auto task = recordedTask();
    setAvailability(task ? Availability::disabledWithMonitor(std::move(error), task)
                         : Availability::disabled(std::move(error)));
}

void ClipboardImageCaptureService::terminateWorker() {
    if (m_pasteboardPoller) m_pasteboardPoller->terminate();
}

void ClipboardImageCaptureService::failMonitoring() {
    setAvailability(Availability::disabled(kReadFailedText));
    writeSwitch(false);
    AppLogger::log(LoggingConfig::LogLevel::error, QStringLiteral("Clipboard monitoring stopped unexpectedly"),
                   Category::library, true);
}

void ClipboardImageCaptureService::finishPoller(const QPointer<ClipboardImageCaptureService>& self,
                                                const std::shared_ptr<ClipboardPasteboardPolling>& poller) {
    poller->terminate();
    if (self && self->m_pasteboardPoller == poller) self->m_pasteboardPoller.reset();
}

QCoro::Task<> ClipboardImageCaptureService::monitorClipboard(QPointer<ClipboardImageCaptureService> self,
                                                             CancellationToken token) {
    const auto wanted = [&] { return self && self->isCaptureOn() && !token.isCancelled(); };
    if (!wanted()) co_return;
    std::shared_ptr<ClipboardPasteboardPolling> poller;
    try {
        poller = self->m_makePoller(QString::fromLatin1(kGeneralPasteboardName));
    } catch (...) {
        if (wanted()) self->failMonitoring();
        co_return;
    }
    self->m_pasteboardPoller = poller;
    if (!wanted()) {
        finishPoller(self, poller);
        co_return;
    }
    for (;;) {
        std::optional<QByteArray> image;
        try {
            auto next = poller->nextImage();
            image = co_await std::move(next);
        } catch (...) {
            image.reset();
        }
        if (!image) {
            // The stream ended or broke; the worker is not started again.
            finishPoller(self, poller);
            if (wanted()) self->failMonitoring();
            co_return;
        }
        if (!wanted()) break;
        auto capture = captureCopiedImage(self, std::move(*image), token);
        co_await std::move(capture);
        if (!wanted()) break;
    }
    finishPoller(self, poller);
}

QCoro::Task<> ClipboardImageCaptureService::captureCopiedImage(QPointer<ClipboardImageCaptureService> self,
                                                               QByteArray image, CancellationToken token) {
    bool isScreenshot = false;
    try {
        auto classify = self->m_isLikelyScreenshot(image);
        isScreenshot = co_await std::move(classify);
    } catch (...) {
        isScreenshot = false;
    }
    if (!self || !self->isCaptureOn() || token.isCancelled()) co_return;
    auto save = runOn(Executor::pool(), [image = std::move(image), folder = self->m_destination.toLocalFile(),
                                         isScreenshot, token] {
        return saveCopiedImage(image, folder, isScreenshot, token);
    });
    try {
        if (co_await std::move(save)) AppLogger::info(QStringLiteral("Saved one copied image"), Category::library);
    } catch (...) {
        AppLogger::log(LoggingConfig::LogLevel::error, QStringLiteral("Failed to save a copied image"),
                       Category::library, true);
    }
}

bool ClipboardImageCaptureService::saveCopiedImage(const QByteArray& image, const QString& folder, bool isScreenshot,
                                                   const CancellationToken& token) {
    // ImageSource refuses a header that promises more than kMaxPixelCount pixels and decodes under its
    // allocation limit, so a few bytes cannot claim a gigapixel canvas.
    const platform::ImageSource source = platform::ImageSource::fromData(image);
    const std::optional<platform::ImageProperties> properties = source.properties();
    if (source.imageCount() < 1 || !properties) return false;
    const QImage decoded = source.createThumbnail(std::max(properties->pixelWidth, properties->pixelHeight), false);
    if (decoded.isNull()) return false;

    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !decoded.save(&buffer, "PNG")) return false;
    const QString hex = QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());

    const QDir destination(folder);
    const QString imageName = QStringLiteral("Copied Image %1.png").arg(hex);
    const QString screenshotName = QStringLiteral("Copied Screenshot %1.png").arg(hex);
    if (QFileInfo::exists(destination.filePath(imageName)) || QFileInfo::exists(destination.filePath(screenshotName))) {
        return false;
    }
    if (token.isCancelled()) return false;

    QSaveFile file(destination.filePath(isScreenshot ? screenshotName : imageName));
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
        throw SaveError(QStringLiteral("The copied image could not be saved: %1").arg(file.errorString()));
    }
    return true;
}

} // namespace glimmerdeck::sources
