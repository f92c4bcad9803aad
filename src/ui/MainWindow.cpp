/*
 * Puts the content view in the centre and builds a fixed toolbar around two widgets that the view
 * provides, its search bar and its refresh indicator. The content has to exist before the toolbar
 * is filled, and its signals then show or hide both widgets.
 */
#include "ui/MainWindow.h"

#include "ui/ToolbarSearchBar.h"

#include <QToolBar>

namespace glimmerdeck::ui {

MainWindow::MainWindow(ContentView::Dependencies dependencies, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(tr("Glimmerdeck"));
    setMinimumSize(minimumWindowSize);
    m_content = new ContentView(std::move(dependencies));
    setCentralWidget(m_content);
    m_toolbar = addToolBar(tr("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("mainToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // With this action disabled and the context menu prevented, the user cannot hide the toolbar
    // through either.
    m_toolbar->toggleViewAction()->setEnabled(false);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->setBackgroundRole(QPalette::Button);
    m_toolbar->setAutoFillBackground(true);
    // The search sits after the sidebar's width, as the content column starts there.
    auto* leading = new QWidget;
    leading->setFixedWidth(260);
    m_toolbar->addWidget(leading);
    QAction* search = m_toolbar->addWidget(&m_content->toolbarSearchBar());
    // A toolbar widget is shown and hidden through its action. The signal reports later changes
    // only, so the current value is applied first.
    search->setVisible(m_content->showsToolbarSearch());
    connect(m_content, &ContentView::showsToolbarSearchChanged, search, &QAction::setVisible);
    auto* trailing = new QWidget;
    // Takes up the free width and so pushes the refresh indicator to the far end.
    trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(trailing);
    QAction* refreshing = m_toolbar->addWidget(&m_content->refreshIndicator());
    refreshing->setVisible(m_content->showsRefreshFeedback());
    connect(m_content, &ContentView::showsRefreshFeedbackChanged, refreshing, &QAction::setVisible);
}

MainWindow::~MainWindow() = default;

} // namespace glimmerdeck::ui
