/*
 * Builds the share menu's entries as closures that hold their own copies of the clipboard pointer,
 * the workspace calls and the mail program's name, so the list does not depend on the Dependencies
 * it was made from. The copy and mail entries turn file URLs into local paths first, while the
 * workspace entries pass the URLs on untouched. Copying an image is the one entry with a wait
 * inside: it decodes on the pool, then checks a counter shared by its copies before it touches the
 * clipboard.
 */
#include "ui/actions/StandardShareTargets.h"

#include "core/AsyncKit.h"
#include "core/FileNameCodec.h"
#include "logging/AppLogger.h"
#include "logging/LogPrivacyRedactor.h"
#include "platform/imagesource/ImageSource.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace glimmerdeck::ui {

namespace {

// Free functions have no tr(), so the translation context is named by hand.
QString standardShareTitle(const char* text) { return QCoreApplication::translate("StandardShareTargets", text); }

// Gives a null image when the file does not open or its properties cannot be read; the caller
// tests for that.
QImage standardShareDecodedImage(const QString& path) {
    const std::optional<platform::ImageSource> source = platform::ImageSource::open(path);
    const std::optional<platform::ImageProperties> properties = source ? source->properties() : std::nullopt;
    if (!properties) return {};
    // The bound is the longer side, which a quarter turn does not change: a 3000 by 2000 picture
    // is asked for at 3000 either way up.
    return source->createThumbnail(std::max(properties->pixelWidth, properties->pixelHeight));
}

// `latest` numbers the copies asked for; a decode that a later copy overtook puts nothing down.
QCoro::Task<> standardShareCopyImage(QPointer<QClipboard> clipboard, QString path, std::shared_ptr<quint64> latest) {
    // Numbered before the first wait, so the numbers follow the order of the presses. If copy 1 is
    // still decoding when copy 2 starts, copy 1 later finds 2 here and stops.
    const quint64 copy = ++*latest;
    auto decoding = runOn(Executor::pool(), [path] { return standardShareDecodedImage(path); });
    const QImage image = co_await std::move(decoding);
    // Tested after the wait, since both may have changed during it. It also comes before the null
    // test, so an overtaken copy that failed logs nothing.
    if (copy != *latest || !clipboard) co_return;
    if (image.isNull()) {
        AppLogger::warning(QStringLiteral("Share: could not read the image to copy: ") +
                               LogPrivacyRedactor::stableToken(path, QStringLiteral("item")),
                           AppLogger::Category::appLifecycle);
        co_return;
    }
    clipboard->setImage(image);
}

// Keeps order and count. A URL that is not a local file would give an empty string, so the entries
// rely on being offered file URLs.
QStringList standardSharePaths(const QList<QUrl>& files) {
    QStringList paths;
    for (const QUrl& file : files) paths << file.toLocalFile();
    return paths;
}

} // namespace

QList<ShareTarget> StandardShareTargets::make(Dependencies dependencies) {
    const QPointer<QClipboard> clipboard = dependencies.clipboard;
    const WorkspaceActions workspace = std::move(dependencies.workspace);
    const QString mailProgram = std::move(dependencies.mailProgram);
    // Shared rather than captured by value: copies of the entry's function and the decodes under
    // way must all see the same number.
    auto latestCopy = std::make_shared<quint64>(0);
    return {
        ShareTarget{standardShareTitle("Copy Image"), QStringLiteral("edit-copy"),
                    [clipboard, latestCopy](const QList<QUrl>& files) {
                        // first() needs a non-empty list. The returned task is dropped and the
                        // coroutine runs on by itself, with its path and pointers held in its own
                        // parameters.
                        if (!files.isEmpty()) standardShareCopyImage(clipboard, files.first().toLocalFile(), latestCopy);
                    }},
        ShareTarget{standardShareTitle("Copy File Path"), QStringLiteral("edit-copy"),
                    [clipboard](const QList<QUrl>& files) {
                        // Text holds no stray bytes: a name that is not valid UTF-8 is copied as it is shown.
                        if (clipboard) clipboard->setText(displayFileName(standardSharePaths(files).join(QLatin1Char('\n'))));
                    }},
        ShareTarget{standardShareTitle("Show in Folder"), QStringLiteral("folder"),
                    [workspace](const QList<QUrl>& files) {
                        // Calling an empty std::function throws, so an unset action makes the
                        // entry do nothing.
                        if (workspace.reveal) workspace.reveal(files);
                    }},
        ShareTarget{standardShareTitle("Open in Default App"), QStringLiteral("document-open"),
                    [workspace](const QList<QUrl>& files) {
                        if (!workspace.open) return;
                        // The result is not looked at, so a file that no handler accepts does not
                        // keep the rest from opening.
                        for (const QUrl& file : files) workspace.open(file);
                    }},
        ShareTarget{standardShareTitle("Email as Attachment"), QStringLiteral("mail-send"),
                    [mailProgram](const QList<QUrl>& files) {
                        QStringList arguments;
                        // Two files give four arguments: --attach, first path, --attach, second
                        // path. Each path is an argument of its own, so spaces in it need no
                        // quoting.
                        for (const QString& path : standardSharePaths(files)) arguments << QStringLiteral("--attach") << path;
                        // False means the process could not be started; what the program does
                        // afterwards is not seen here.
                        if (!QProcess::startDetached(mailProgram, arguments)) {
                            AppLogger::warning(QStringLiteral("Share: the mail program did not start"),
                                               AppLogger::Category::appLifecycle);
                        }
                    }},
    };
}

} // namespace glimmerdeck::ui
