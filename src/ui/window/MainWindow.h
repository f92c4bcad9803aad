#pragma once

#include "ui/window/AppRootView.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QToolBar;

namespace glimmerdeck::ui {

class ContentView;

// The main window: the root view in the middle (the first-run page or the content) and the toolbar
// with the content's search bar and refresh indicator, shown only with the content. At least
// 800 × 600. Main thread only.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize minimumWindowSize{800, 600};

    explicit MainWindow(AppRootView::Dependencies dependencies, QWidget* parent = nullptr);
    ~MainWindow() override;

    AppRootView& root() const { return *m_root; }
    // None while the root view has no content.
    ContentView* content() const { return m_root->content(); }
    QToolBar& toolbar() const { return *m_toolbar; }

private:
    // The toolbar takes the search bar and the refresh indicator of `content`, the old ones leaving.
    void followContent(ContentView* content);

    AppRootView* m_root = nullptr;
    QToolBar* m_toolbar = nullptr;
    QAction* m_trailingSpace = nullptr;
    QPointer<QAction> m_search;
    QPointer<QAction> m_refreshing;
};

} // namespace glimmerdeck::ui
