#include "ui/window/MainWindow.h"

#include "ui/search/ToolbarSearchBar.h"
#include "ui/window/ContentView.h"

#include <QToolBar>

namespace glimmerdeck::ui {

MainWindow::MainWindow(AppRootView::Dependencies dependencies, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(tr("Glimmerdeck"));
    setMinimumSize(minimumWindowSize);
    m_toolbar = addToolBar(tr("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("mainToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->toggleViewAction()->setEnabled(false);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->setBackgroundRole(QPalette::Button);
    m_toolbar->setAutoFillBackground(true);
    // The search sits after the sidebar's width, as the content column starts there.
    auto* leading = new QWidget;
    leading->setFixedWidth(260);
    m_toolbar->addWidget(leading);
    auto* trailing = new QWidget;
    trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_trailingSpace = m_toolbar->addWidget(trailing);

    m_root = new AppRootView(std::move(dependencies));
    setCentralWidget(m_root);
    connect(m_root, &AppRootView::contentChanged, this, &MainWindow::followContent);
    // The first-run page has nothing to search or refresh: the toolbar shows with the content only.
    connect(m_root, &QStackedWidget::currentChanged, m_toolbar, [this] { m_toolbar->setVisible(m_root->showsContent()); });
    followContent(m_root->content());
    m_toolbar->setVisible(m_root->showsContent());
}

MainWindow::~MainWindow() = default;

void MainWindow::followContent(ContentView* content) {
    // Each action owns its widget: the old content's search bar and indicator go with it.
    delete m_search.data();
    delete m_refreshing.data();
    if (!content) return;
    m_search = m_toolbar->insertWidget(m_trailingSpace, &content->toolbarSearchBar());
    m_search->setVisible(content->showsToolbarSearch());
    connect(content, &ContentView::showsToolbarSearchChanged, m_search, &QAction::setVisible);
    m_refreshing = m_toolbar->addWidget(&content->refreshIndicator());
    m_refreshing->setVisible(content->showsRefreshFeedback());
    connect(content, &ContentView::showsRefreshFeedbackChanged, m_refreshing, &QAction::setVisible);
}

} // namespace glimmerdeck::ui
