#pragma once

#include "core/CancellationToken.h"
#include "core/GlimmerdeckError.h"
#include "core/Settings.h"
#include "core/TaskHandle.h"
#include "sources/ClipboardPasteboardPolling.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::sources {

// Turns images the user copies into screenshot files of the library. While capture is on, a monitor
// task runs a clipboard worker, asks of every copied image whether it looks like a screenshot and
// saves it once, as a PNG named by the SHA-256 of its PNG bytes, in `destination`, a folder it has
// registered as a watched folder; the library picks the file up from there. The persisted switch is
// the user-defaults key kCaptureCopiedImagesKey.
//
// A main-thread object: every operation, state change and the monitor task run on the main thread;
// classification and saving run on the thread pool, one image after another. After each await the
// monitor checks whether capture is still wanted, so switching off, teardown or a reset take effect
// at the next image at the latest (terminating the worker ends a pending read at once).
class ClipboardImageCaptureService : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kCaptureCopiedImagesKey = "CaptureCopiedImages";
    static const QString kStartFailedText;
    static const QString kReadFailedText;

    // Whether capture is on, with the monitor task it records and the text the sidebar shows.
    struct Availability {
        enum class Kind { disabled, disabledWithMonitor, enabled };
        Kind kind = Kind::disabled;
        std::optional<QString> error;        // disabled, disabledWithMonitor
        std::shared_ptr<TaskHandle> monitor; // always for disabledWithMonitor, when started for enabled

        static Availability disabled(std::optional<QString> error = std::nullopt) { return {Kind::disabled, std::move(error), {}}; }
        static Availability disabledWithMonitor(std::optional<QString> error, std::shared_ptr<TaskHandle> monitor) {
            return {Kind::disabledWithMonitor, std::move(error), std::move(monitor)};
        }
        static Availability enabled(std::shared_ptr<TaskHandle> monitor = nullptr) {
            return {Kind::enabled, std::nullopt, std::move(monitor)};
        }
        bool operator==(const Availability&) const = default;
    };

    // `enabling` from the creation of the folder to the end of its registration during a switch-on.
    struct CaptureState {
        enum class Phase { settled, enabling };
        Phase phase = Phase::settled;
        Availability availability;
        bool operator==(const CaptureState&) const = default;
    };

    // Thrown by saveCopiedImage when the file cannot be written.
    class SaveError : public GlimmerdeckError {
    public:
        using GlimmerdeckError::GlimmerdeckError;
    };

    // Makes the folder a watched folder; true when it is one afterwards. Main thread.
    using RegisterDestination = std::function<QCoro::Task<bool>(QUrl folder)>;
    // Whether image bytes look like a screenshot; may run anywhere. A throw reads as no.
    using ScreenshotClassifier = std::function<QCoro::Task<bool>(QByteArray image)>;
    // Starts a worker on the named clipboard; throws when it cannot.
    using PollerFactory = std::function<std::shared_ptr<ClipboardPasteboardPolling>(const QString& pasteboardName)>;

    struct Dependencies {
        RegisterDestination registerDestination;
        std::shared_ptr<Settings> userDefaults;
        std::optional<QUrl> destination; // defaultDestination() when none
        ScreenshotClassifier isLikelyScreenshot = classifyScreenshot;
        PollerFactory makePoller = livePollerFactory();
    };

    // Starts nothing: capture is on (without a task) when the persisted switch is.
    explicit ClipboardImageCaptureService(Dependencies dependencies, QObject* parent = nullptr);
    // Cancels the monitor and terminates the worker; the persisted switch is left as it is.
    ~ClipboardImageCaptureService() override;

    const CaptureState& captureState() const { return m_captureState; }
    const QUrl& destination() const { return m_destination; }
    std::shared_ptr<ClipboardPasteboardPolling> pasteboardPoller() const { return m_pasteboardPoller; }

    // Switches capture on or off; returns at once while a switch-on is in progress.
    QCoro::Task<> setEnabled(bool on);
    // Once after launch: starts the monitor when capture is on and the folder exists, else switches off.
    void resumeCaptureAtLaunch();
    // Stops the monitor and the worker; capture stays on (without a task) when it was on.
    void tearDownMonitor();
    // Stops capture until it is switched on again, leaving the persisted switch on.
    void suspendForLibraryReset();
    // Switches capture off when `folder` is the destination.
    void handleWatchedFolderRemoved(const QUrl& folder);

    // "Copied Images" in "Glimmerdeck" in the user's Pictures folder (XDG_PICTURES_DIR).
    static QUrl defaultDestination();
    // ScreenshotImageClassifier on the thread pool.
    static QCoro::Task<bool> classifyScreenshot(QByteArray image);
    // Workers of our own executable, or of `executable`.
    static PollerFactory livePollerFactory(std::optional<QString> executable = std::nullopt);

    // Decodes the first image of `image` (refusing images whose header promises more than
    // platform::ImageSource::kMaxPixelCount pixels, under its allocation limit), encodes it as PNG and
    // writes it atomically to "Copied Screenshot <hex>.png" or "Copied Image <hex>.png" in `folder`,
    // <hex> being the SHA-256 of the PNG bytes. False without writing when the bytes cannot be
    // decoded or encoded, a file of either name exists, or `token` is cancelled; throws SaveError when
    // writing fails. Blocking; any thread.
    static bool saveCopiedImage(const QByteArray& image, const QString& folder, bool isScreenshot,
                                const CancellationToken& token = {});

Q_SIGNALS:
    void captureStateChanged();

private:
    bool isCaptureOn() const { return m_captureState.availability.kind == Availability::Kind::enabled; }
    std::shared_ptr<TaskHandle> recordedTask() const { return m_captureState.availability.monitor; }
    void setCaptureState(CaptureState state);
    void setAvailability(Availability availability);
    void writeSwitch(bool on);
    void startClipboardMonitor();
    void stopCapture(std::optional<QString> error);
    void terminateWorker();
    void failMonitoring();

    static QCoro::Task<> monitorClipboard(QPointer<ClipboardImageCaptureService> self, CancellationToken token);
    static QCoro::Task<> captureCopiedImage(QPointer<ClipboardImageCaptureService> self, QByteArray image,
                                            CancellationToken token);
    static void finishPoller(const QPointer<ClipboardImageCaptureService>& self,
                             const std::shared_ptr<ClipboardPasteboardPolling>& poller);

    RegisterDestination m_registerDestination;
    std::shared_ptr<Settings> m_userDefaults;
    QUrl m_destination;
    ScreenshotClassifier m_isLikelyScreenshot;
    PollerFactory m_makePoller;
    std::shared_ptr<ClipboardPasteboardPolling> m_pasteboardPoller;
    CaptureState m_captureState;
};

} // namespace glimmerdeck::sources
