#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QStackedLayout;
class QToolButton;

namespace glimmerdeck::ui {

class ActivitySpinner;
class ScreenshotPlaceholderPulse;
class SymbolLabel;

// What the bar's search display shows.
struct SearchBarPresentation {
    QString query;
    bool isBackgroundSearchPending = false;
    friend bool operator==(const SearchBarPresentation&, const SearchBarPresentation&) = default;
};

// The bar at the top of the content column. With nothing selected it is a search display (a
// magnifying glass, the query or "Search screenshots", a spinner while a search runs in the
// background) that takes no input; with a selection it is the selection bar: "Cancel", the number
// selected, and rename, share and delete buttons. It holds no state beyond what it was given and
// reports presses through signals; what they do, confirmations included, is its host's.
class SearchBarView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int topInset = 8;
    // Its own 4 points and the search section's 4.
    static constexpr int bottomInset = 8;
    static constexpr int searchDisplaySpacing = 6;
    static constexpr int selectionBarSpacing = 12;
    static constexpr int actionSpacing = 20;

    explicit SearchBarView(QWidget* parent = nullptr);
    ~SearchBarView() override;

    const SearchBarPresentation& presentation() const { return m_presentation; }
    void setPresentation(SearchBarPresentation presentation);
    qsizetype selectedCount() const { return m_selectedCount; }
    // Zero shows the search display, any other number the selection bar.
    void setSelectedCount(qsizetype count);
    // The rename button shows only while the selection holds a file screenshot and naming is wired.
    void setRenameVisible(bool visible);
    // Off while a naming run is applying.
    void setRenameEnabled(bool enabled);
    void setPulse(ScreenshotPlaceholderPulse* pulse);

    bool showsSelectionBar() const;
    QToolButton* cancelButton() const { return m_cancel; }
    QToolButton* renameButton() const { return m_rename; }
    QToolButton* shareButton() const { return m_share; }
    QToolButton* deleteButton() const { return m_delete; }
    QString selectedCountText() const;
    // The query or placeholder the search display shows.
    QString shownQueryText() const;

Q_SIGNALS:
    void cancelRequested();
    void renameRequested();
    void shareRequested();
    void deleteRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    QToolButton* makeActionButton(const QString& toolTip, const QString& accessibleName);
    void applyPalette();
    void refreshSearchDisplay();

    SearchBarPresentation m_presentation;
    qsizetype m_selectedCount = 0;
    QStackedLayout* m_faces = nullptr;
    QWidget* m_searchDisplay = nullptr;
    QWidget* m_selectionBar = nullptr;
    SymbolLabel* m_magnifier = nullptr;
    SymbolLabel* m_query = nullptr;
    ActivitySpinner* m_spinner = nullptr;
    QToolButton* m_cancel = nullptr;
    QLabel* m_count = nullptr;
    QToolButton* m_rename = nullptr;
    QToolButton* m_share = nullptr;
    QToolButton* m_delete = nullptr;
    bool m_applyingPalette = false;
};

} // namespace glimmerdeck::ui
