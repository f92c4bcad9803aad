#pragma once

#include "core/Clock.h"

#include <QWidget>

#include <memory>

class QAction;
class QMenu;
class QToolButton;

namespace glimmerdeck::ui {

class ActivitySpinner;
class PaginationSpinnerTiming;
class ScreenshotPlaceholderPulse;

// The Photos row's "Load Older…" menu: "Load 30 More Days" (only while a further window can be
// loaded) and "Load All Older Screenshots". The whole menu is disabled while a request runs, so no
// second one starts, and a small spinner shows at its trailing edge by the paging spinner's timing
// (not for loads under 0.3 s, then for at least 0.4 s). The spinner's timing runs only while the
// control is on screen; off screen it starts again from hidden. Main thread only.
class PhotosPaginationControl final : public QWidget {
    Q_OBJECT

public:
    // The room kept after the menu for the spinner.
    static constexpr int trailingInset = 22;

    explicit PhotosPaginationControl(std::shared_ptr<Clock> clock, QWidget* parent = nullptr);
    ~PhotosPaginationControl() override;

    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    void setCanLoadMore(bool canLoadMore);
    bool canLoadMore() const { return m_canLoadMore; }
    // Drives the spinner's frames; without a pulse (or with reduce motion on) it stands still.
    void setPulse(ScreenshotPlaceholderPulse* pulse);

    bool isSpinnerVisible() const;
    const PaginationSpinnerTiming& spinnerTiming() const { return *m_timing; }
    QToolButton* menuButton() const { return m_button; }
    QAction* loadMoreAction() const { return m_loadMore; }
    QAction* loadAllAction() const { return m_loadAll; }

Q_SIGNALS:
    void loadMoreRequested();
    void loadAllRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyFont();
    void updateAccessibility();

    bool m_loading = false;
    bool m_canLoadMore = true;
    QToolButton* m_button = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_loadMore = nullptr;
    QAction* m_loadAll = nullptr;
    ActivitySpinner* m_spinner = nullptr;
    PaginationSpinnerTiming* m_timing = nullptr;
};

} // namespace glimmerdeck::ui
