#pragma once

#include "ui/ContentView.h"

#include <QMainWindow>

class QToolBar;

namespace glimmerdeck::ui {

// The main window: the content view in the middle and the toolbar with its search bar. At least
// 800 × 600. Main thread only.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize minimumWindowSize{800, 600};

    explicit MainWindow(ContentView::Dependencies dependencies, QWidget* parent = nullptr);
    ~MainWindow() override;

    ContentView& content() const { return *m_content; }
    QToolBar& toolbar() const { return *m_toolbar; }

private:
    ContentView* m_content = nullptr;
    QToolBar* m_toolbar = nullptr;
};

} // namespace glimmerdeck::ui
