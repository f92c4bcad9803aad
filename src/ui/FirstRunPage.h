#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace glimmerdeck::ui {

// The page a first run shows in the main window: the app's name, what it will watch, and one default
// button that finishes the set-up with those sources. Colours come from the palette, so a dark one
// reads as well. Main thread.
class FirstRunPage final : public QWidget {
    Q_OBJECT

public:
    explicit FirstRunPage(QWidget* parent = nullptr);
    ~FirstRunPage() override;

    QPushButton& getStartedButton() const { return *m_getStarted; }

Q_SIGNALS:
    // "Get Started" was pressed.
    void getStartedRequested();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyPalette();

    QLabel* m_title = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_sources = nullptr;
    QPushButton* m_getStarted = nullptr;
};

} // namespace glimmerdeck::ui
