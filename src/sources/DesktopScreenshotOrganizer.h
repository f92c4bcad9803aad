#pragma once

#include "core/CancellationToken.h"
#include "core/GlimmerdeckError.h"
#include "library/ScreenshotFileIdentity.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

namespace glimmerdeck::sources {

// Tells screenshot files from other files and moves the loose screenshots of the Desktop into its
// "Screenshots" folder. Stateless; every operation may run on any thread.
//
// A file is a screenshot when it is a regular file (not a symbolic link) in an image format that
// platform::ImageSource reads, and either has a default screenshot name, carries the screen-capture
// flag, or carries the one-byte marker this app sets after renaming a screenshot.
struct DesktopScreenshotOrganizer {
    struct Result {
        int movedCount = 0;
        int renamedCount = 0; // moved under a numbered name because the plain one was taken
        int failedCount = 0;
        QUrl destination;
    };

    class OrganizerError : public GlimmerdeckError {
    public:
        enum class Code { destinationIsNotFolder };
        explicit OrganizerError(Code code);
        Code code() const noexcept { return m_code; }

    private:
        Code m_code;
    };

    // Read, never written.
    static constexpr const char* kScreenCaptureAttribute = "user.com.apple.metadata:kMDItemIsScreenCapture";
    // Exactly one byte (0x01) when set.
    static constexpr const char* kRenamedScreenshotAttribute = "user.com.qvx.glimmerdeck.renamed-screenshot";

    // A name (without its extension) that screenshot tools give by default, any letter case.
    static bool isDefaultScreenshotName(const QString& baseName);
    // Never fails: any failure reads as false.
    static bool isScreenshotFile(const QUrl& file);
    // The flag holds a property-list Boolean or the text "1".
    static bool isScreenCapture(const QUrl& file);
    // Marks the file as a renamed screenshot, but only while it is still the file `identity` names (a
    // file put in its place meanwhile stays unmarked) and carries no screen-capture flag. Silent.
    static void markRenamedScreenshot(const QUrl& file, const library::ScreenshotFileIdentity& identity);

    // The screenshot files directly in the folder, hidden ones left out, in natural name order ("2"
    // before "10"). Runs off the calling thread; throws FolderListing::Error.
    static QCoro::Task<QList<QUrl>> listDesktopScreenshots(QUrl desktop);
    // Moves each file that is a screenshot directly on the Desktop into "Screenshots" (created when
    // missing), taking "name (1).ext", "name (2).ext", … when a name is taken; an entry is never
    // overwritten. Stops with the counts so far when `token` is cancelled. Every problem with one file
    // counts it as failed, except an entry "Screenshots" that is no folder (or a symbolic link):
    // that throws OrganizerError(destinationIsNotFolder), leaving moved files moved. Runs off the
    // calling thread.
    static QCoro::Task<Result> organize(QList<QUrl> files, QUrl desktop, CancellationToken token = {});
};

} // namespace glimmerdeck::sources
