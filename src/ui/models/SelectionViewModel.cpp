/*
 * Keeps a set of selected ids and an anchor position, and changes both only through two private
 * setters that compare before they signal. Public methods build the complete new set first, so one
 * user action raises at most one selection signal. Where both values change, the set goes first,
 * so a slot on the selection signal still sees the old anchor. Sharing runs as a coroutine that
 * may outlive this object.
 */
#include "ui/models/SelectionViewModel.h"

#include "core/AppPaths.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace glimmerdeck::ui {

namespace {

// File screenshots have their absolute path as id, so a leading slash tells them apart:
// "/shots/a.png" is a file, while an id without the slash, or an empty one, is not.
bool isFileId(const QString& id) { return id.startsWith(QLatin1Char('/')); }

} // namespace

SelectionViewModel::SelectionViewModel(QObject* parent) : SelectionViewModel(Dependencies{}, parent) {}

SelectionViewModel::SelectionViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {
    // Only the share step is filled in when empty. The image loading function is not checked here,
    // so a caller that replaces its default must supply a callable one.
    if (!m_dependencies.prepareShareItem) {
        // std::function needs a copyable target, and each share copies this one; the shared
        // pointer lets all copies use the same share files object and keeps it alive while any
        // copy remains.
        m_dependencies.prepareShareItem =
            [items = std::make_shared<const library::ScreenshotShareItems>(AppPaths::fromEnvironment())](
                const library::ScreenshotSource& screenshot, const QImage& image) {
                return items->prepareShareItem(screenshot, image);
            };
    }
}

bool SelectionViewModel::handleClick(const library::ScreenshotSource& screenshot, qsizetype index,
                                     const library::ScreenshotSourceSet& shown, Qt::KeyboardModifiers modifiers) {
    // Ctrl wins over Shift.
    if (modifiers.testFlag(Qt::ControlModifier)) {
        const QString id = screenshot.id();
        QSet<QString> items = m_selectedItems;
        // remove returns false when the id was absent, so one call both tests and toggles.
        if (!items.remove(id)) items.insert(id);
        setSelectedItems(std::move(items));
        // The anchor moves here even when the click deselected the item, which is why
        // keyboardAnchorIndex checks that the anchor is still selected.
        setLastSelectedIndex(index);
        return true;
    }
    if (modifiers.testFlag(Qt::ShiftModifier) && m_lastSelectedIndex) {
        // A stale anchor from a longer list adds only the positions this list has.
        const auto count = static_cast<qsizetype>(shown.size());
        // With anchor 12, a click at 3 and 10 items shown, the range runs from 3 to 9. An empty
        // list gives an upper end of -1, and the loop does not run.
        const qsizetype from = std::max<qsizetype>(std::min(*m_lastSelectedIndex, index), 0);
        const qsizetype to = std::min(std::max(*m_lastSelectedIndex, index), count - 1);
        QSet<QString> items = m_selectedItems;
        for (qsizetype position = from; position <= to; ++position)
            items.insert(shown[static_cast<std::size_t>(position)].id());
        setSelectedItems(std::move(items));
        // The anchor stays put, so the next Shift click extends from the same place; earlier
        // selections are kept.
        return true;
    }
    if (m_selectedItems.isEmpty()) return false;
    clearSelection();
    return true;
}

void SelectionViewModel::selectAll(const library::ScreenshotSourceSet& screenshots) {
    QSet<QString> items = m_selectedItems;
    for (const library::ScreenshotSource& screenshot : screenshots) items.insert(screenshot.id());
    setSelectedItems(std::move(items));
}

std::optional<qsizetype> SelectionViewModel::keyboardAnchorIndex(const library::ScreenshotSourceSet& shown) const {
    if (m_selectedItems.isEmpty()) return std::nullopt;
    const auto count = static_cast<qsizetype>(shown.size());
    // The bounds tests must come before the list is indexed, since the anchor may stem from a
    // longer list.
    if (m_lastSelectedIndex && *m_lastSelectedIndex >= 0 && *m_lastSelectedIndex < count &&
        isSelected(shown[static_cast<std::size_t>(*m_lastSelectedIndex)])) {
        return m_lastSelectedIndex;
    }
    for (qsizetype position = 0; position < count; ++position) {
        if (isSelected(shown[static_cast<std::size_t>(position)])) return position;
    }
    // Reached when the selected ids are all absent from the shown list.
    return std::nullopt;
}

void SelectionViewModel::moveSelection(int step, const library::ScreenshotSourceSet& shown) {
    // Also protects the clamp below, which needs an upper bound of at least 0.
    if (shown.isEmpty()) return;
    const auto count = static_cast<qsizetype>(shown.size());
    const std::optional<qsizetype> anchor = keyboardAnchorIndex(shown);
    // With 10 items and the anchor at 8, a step of 5 gives 13, clamped to 9. Without an anchor the
    // step is ignored.
    const qsizetype target = anchor ? std::clamp<qsizetype>(*anchor + step, 0, count - 1) : 0;
    setSelectedItems(QSet<QString>{shown[static_cast<std::size_t>(target)].id()});
    setLastSelectedIndex(target);
}

void SelectionViewModel::clearSelection() {
    setSelectedItems({});
    setLastSelectedIndex(std::nullopt);
}

void SelectionViewModel::replaceSelectedItem(const QString& oldID, const QString& newID) {
    if (!m_selectedItems.contains(oldID)) return;
    QSet<QString> items = m_selectedItems;
    items.remove(oldID);
    // If the new id was already selected, the two merge and the selection shrinks by one.
    items.insert(newID);
    setSelectedItems(std::move(items));
}

std::optional<QUrl> SelectionViewModel::firstSelectedFileURL() const {
    for (const QString& id : m_selectedItems) {
        if (isFileId(id)) return QUrl::fromLocalFile(id);
    }
    return std::nullopt;
}

QList<QUrl> SelectionViewModel::fileURLsForAction(const QUrl& fileURL,
                                                  const library::ScreenshotSourceSet& library) const {
    const QString actionPath = fileURL.toLocalFile();
    if (!m_selectedItems.contains(actionPath)) return {fileURL};
    QList<QUrl> urls;
    // Two states of one file may stand side by side in the library; the file is named once.
    QSet<QString> named;
    for (const library::ScreenshotSource& screenshot : library) {
        const QString id = screenshot.id();
        // Selected ids missing from the library are never reached by this loop, so they drop out
        // of the result.
        if (!screenshot.customAsset() || !m_selectedItems.contains(id) || named.contains(id)) continue;
        named.insert(id);
        urls.append(QUrl::fromLocalFile(id));
    }
    // The file the action started on is covered even when the library does not list it (yet).
    if (!named.contains(actionPath)) urls.prepend(fileURL);
    return urls;
}

// The list is taken by value so that the coroutine owns it across suspensions; a reference could
// dangle once the caller returns.
QCoro::Task<> SelectionViewModel::shareAssets(library::ScreenshotSourceSet screenshots) {
    const QPointer<SelectionViewModel> self(this);
    const library::ImageLoadingContext context = m_dependencies.imageLoading();
    // Copied before the first suspension, so the loop needs no member of an object that may be
    // gone.
    const PrepareShareItem prepare = m_dependencies.prepareShareItem;
    QList<library::ShareItem> items;
    // One screenshot after another, each item prepared here before the next load starts.
    for (const library::ScreenshotSource& screenshot : screenshots) {
        auto loading = screenshot.loadFullImage(context);
        const std::optional<QImage> image = co_await std::move(loading);
        // The object may have been destroyed during the load; the share then ends without a
        // signal.
        if (!self) co_return;
        if (image) items.append(prepare(screenshot, *image));
    }
    if (!items.isEmpty()) Q_EMIT self->sharePickerRequested(items);
}

void SelectionViewModel::setSelectedItems(QSet<QString> items) {
    // Lets callers pass a set without checking for a difference, such as clearing an empty
    // selection.
    if (items == m_selectedItems) return;
    m_selectedItems = std::move(items);
    Q_EMIT selectedItemsChanged();
}

void SelectionViewModel::setLastSelectedIndex(std::optional<qsizetype> index) {
    if (index == m_lastSelectedIndex) return;
    m_lastSelectedIndex = index;
    Q_EMIT lastSelectedIndexChanged();
}

} // namespace glimmerdeck::ui
