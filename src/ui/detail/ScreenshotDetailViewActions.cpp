// The detail view's hide flow, related navigation and telephone choices.
#include "ui/detail/ScreenshotDetailView.h"

#include "core/AsyncKit.h"
#include "library/CustomAsset.h"
#include "library/PhotosAsset.h"
#include "platform/fileattributes/FileAttributes.h"
#include "ui/detail/PhoneNumberActions.h"
#include "ui/detail/ScreenshotDetailLoader.h"
#include "ui/models/SceneLog.h"

#include <QPushButton>

namespace glimmerdeck::ui {

void ScreenshotDetailView::requestHiddenToggle() {
    if (m_loader->isHidden()) {
        toggleHiddenStatus();
        return;
    }
    // One question at a time. The box deletes itself on closing, which clears this QPointer and
    // lets the next request ask again.
    if (m_hideConfirmation) return;
    auto* confirmation = new QMessageBox(QMessageBox::Question, tr("Hide Screenshot?"),
                                         tr("This screenshot will be hidden from search results. You can unhide it later."),
                                         QMessageBox::NoButton, m_actionBar);
    QPushButton* hide = confirmation->addButton(tr("Hide"), QMessageBox::DestructiveRole);
    confirmation->addButton(QMessageBox::Cancel);
    // Return picks Cancel, so hiding takes a deliberate choice.
    confirmation->setDefaultButton(QMessageBox::Cancel);
    confirmation->setAttribute(Qt::WA_DeleteOnClose);
    confirmation->setWindowModality(Qt::WindowModal);
    // With the view as context, an answer that comes after the view is gone calls nothing.
    connect(confirmation, &QMessageBox::buttonClicked, this, [this, hide](QAbstractButton* chosen) {
        if (chosen == hide) toggleHiddenStatus();
    });
    m_hideConfirmation = confirmation;
    // open() returns at once, unlike exec(); the answer arrives through the connection above.
    confirmation->open();
}

void ScreenshotDetailView::toggleHiddenStatus() {
    // Id and new mark are fixed before the task starts, so a move to another screenshot cannot
    // redirect the write.
    const QString assetID = displayedScreenshot().id();
    const bool hidden = !m_loader->isHidden();
    // This silences the earlier toggle but does not undo it: its store write may still land, and
    // the token check in writeHiddenStatus() then keeps it from reporting.
    if (m_hiddenStatusTask) m_hiddenStatusTask->cancel();
    m_hiddenStatusTask = TaskHandle::start(
        [self = QPointer<ScreenshotDetailView>(this), hiddenAssets = m_dependencies.views.detailLoader.hiddenAssets,
         onChange = m_dependencies.onHiddenStatusChange, assetID, hidden](CancellationToken token) {
            return writeHiddenStatus(self, hiddenAssets, onChange, assetID, hidden, std::move(token));
        });
}

// Holds its own copies of the store and the presenter's callback: the write may land after the view
// closed, and the gallery must still show what was stored.
QCoro::Task<> ScreenshotDetailView::writeHiddenStatus(QPointer<ScreenshotDetailView> self,
                                                      HiddenAssetController hiddenAssets,
                                                      std::function<void(const QString&, bool)> onChange,
                                                      QString assetID, bool hidden, CancellationToken token) {
    // Without a store nothing is written, and so nothing is reported either.
    if (!hiddenAssets.setHidden) co_return;
    try {
        auto writing = hiddenAssets.setHidden(assetID, hidden);
        co_await std::move(writing);
    } catch (const std::exception& error) {
        sceneLog::reportedError(QStringLiteral("Failed to toggle hidden status for asset ") + assetID +
                                QStringLiteral(": ") + QString::fromUtf8(error.what()));
        // After a failed write the presenter is not told and the shown mark stays as it was,
        // matching what is stored.
        co_return;
    }
    // A newer toggle took over: its own write reports.
    if (token.isCancelled()) co_return;
    // Called before the view is looked at, so the presenter hears of the write even when the panel
    // has closed.
    if (onChange) onChange(assetID, hidden);
    // The loader's mark belongs to the shown screenshot. If A was hidden and the panel has since
    // moved to B, the presenter is told about A, but B's mark is left alone.
    if (self && self->displayedScreenshot().id() == assetID) self->m_loader->setIsHidden(hidden);
}

void ScreenshotDetailView::navigateToRelated(const QString& assetID) {
    sceneLog::info(QStringLiteral("🔗 navigateToRelated called with assetId: ") + assetID);
    // Choosing the same screenshot again while it is being resolved does not restart the work; a
    // different id replaces it.
    if (m_pendingRelatedAssetID == assetID) return;
    m_pendingRelatedAssetID = assetID;
    startPendingRelatedMove();
}

void ScreenshotDetailView::startPendingRelatedMove() {
    if (m_relatedMoveTask) m_relatedMoveTask->cancel();
    m_relatedMoveTask.reset();
    // The earlier move is already cancelled at this point, so without a pending id the function
    // only stops it.
    if (!m_pendingRelatedAssetID) return;
    m_relatedMoveTask = TaskHandle::start([self = QPointer<ScreenshotDetailView>(this),
                                           assetID = *m_pendingRelatedAssetID](CancellationToken token) {
        return openPendingRelatedAsset(self, assetID, std::move(token));
    });
}

// Static and given a QPointer, because the coroutine can outlive the view; self is checked again
// after the wait, before any member is used.
QCoro::Task<> ScreenshotDetailView::openPendingRelatedAsset(QPointer<ScreenshotDetailView> self, QString assetID,
                                                            CancellationToken token) {
    if (!self) co_return;
    auto resolving = self->resolveRelatedAsset(assetID);
    const std::optional<library::ScreenshotSource> resolved = co_await std::move(resolving);
    if (!self) co_return;
    if (!resolved) {
        sceneLog::warning(QStringLiteral("🔗 Failed to resolve related asset for assetId: ") + assetID);
        // Clearing the id lets the same screenshot be chosen again, since navigateToRelated()
        // ignores an id that is still pending. A newer choice is left in place.
        if (self->m_pendingRelatedAssetID == assetID) self->m_pendingRelatedAssetID.reset();
        co_return;
    }
    // Both checks are needed. After choosing A, B and A again, the first A matches the pending id
    // but its token is cancelled. After showScreenshot() the token is untouched, but the pending
    // id is gone.
    if (token.isCancelled() || self->m_pendingRelatedAssetID != assetID) co_return;
    ScreenshotDetailLoader& loader = *self->m_loader;
    loader.prepareForNavigation();
    const auto& cached = self->m_dependencies.views.detailLoader.thumbnails.cachedImage;
    if (const std::optional<QImage> thumbnail = cached ? cached(*resolved, std::nullopt) : std::nullopt) {
        // As in showScreenshot(), the placeholder must be in place before the displayed asset
        // changes, because that change triggers the redraw.
        loader.setPlaceholderImage(*thumbnail, resolved->id());
    }
    loader.setDisplayedAsset(*resolved);
    // Setting the asset runs the connected slots, which may have made a new choice; only this
    // move's own id is cleared.
    if (self->m_pendingRelatedAssetID == assetID) self->m_pendingRelatedAssetID.reset();
}

// Asks the library first and falls back to the pool lookup only if it finds nothing. An empty
// result means that no source knows the id.
QCoro::Task<std::optional<library::ScreenshotSource>> ScreenshotDetailView::resolveRelatedAsset(QString assetID) {
    const QPointer<ScreenshotDetailView> self(this);
    if (m_dependencies.resolveAssetById) {
        auto resolving = m_dependencies.resolveAssetById(assetID);
        std::optional<library::ScreenshotSource> found = co_await std::move(resolving);
        if (found) co_return found;
        // The members read below are gone if the view closed during the wait; a found screenshot
        // could be returned above without them.
        if (!self) co_return std::nullopt;
    }
    // Copied here so that the pool job works on its own values and never reads the view from
    // another thread.
    const auto fetchPhotos = m_dependencies.fetchPhotosScreenshot;
    auto looking = runOn(Executor::pool(), [assetID, fetchPhotos]() -> std::optional<library::ScreenshotSource> {
        if (assetID.startsWith(library::PhotosAsset::idPrefix)) {
            const QString localIdentifier = assetID.mid(library::PhotosAsset::idPrefix.size());
            if (localIdentifier.isEmpty() || !fetchPhotos) return std::nullopt;
            return fetchPhotos(localIdentifier);
        }
        const auto attributes = platform::readFileAttributes(assetID);
        // Any other id is taken as a file path, and must name an existing regular file; a folder
        // or a missing path gives nothing.
        if (!attributes || attributes->kind != platform::FileKind::regular) return std::nullopt;
        return library::ScreenshotSource(library::CustomAsset(QUrl::fromLocalFile(assetID)));
    });
    co_return co_await std::move(looking);
}

void ScreenshotDetailView::showContactActions(const QString& address) {
    const std::optional<PhoneNumberActions> actions = PhoneNumberActions::fromTelAddress(address);
    // An address that does not parse shows nothing, and neither does a second one while the
    // choices are still open.
    if (!actions || m_contactActions) return;
    auto* choices = new QMessageBox(QMessageBox::NoIcon, actions->message(), actions->message(), QMessageBox::NoButton, this);
    QPushButton* call = choices->addButton(PhoneNumberActions::callTitle(), QMessageBox::AcceptRole);
    QPushButton* text = choices->addButton(PhoneNumberActions::textTitle(), QMessageBox::AcceptRole);
    choices->addButton(PhoneNumberActions::cancelTitle(), QMessageBox::RejectRole);
    choices->setAttribute(Qt::WA_DeleteOnClose);
    choices->setWindowModality(Qt::WindowModal);
    // The parsed actions are copied into the handler, as the local ones are gone by the time a
    // button is pressed.
    connect(choices, &QMessageBox::buttonClicked, this, [this, call, text, actions = *actions](QAbstractButton* chosen) {
        const auto& open = m_dependencies.views.workspace.open;
        if (!open) return;
        // Cancel matches neither button, so it just closes the box.
        if (chosen == call) open(actions.callUrl());
        if (chosen == text) open(actions.textUrl());
    });
    m_contactActions = choices;
    choices->open();
}

} // namespace glimmerdeck::ui
