#pragma once

#include <QLabel>

namespace glimmerdeck::ui {

// The caption of a sidebar list section ("Library", "Folders"): the title in capitals, small and
// semibold with a little added letter spacing, in the secondary label colour. Assistive technology
// reads the title as written.
class SidebarSectionHeader final : public QLabel {
    Q_OBJECT

public:
    explicit SidebarSectionHeader(const QString& title = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return text(); }
    // The text as painted: in capitals, shortened to the width.
    QString shownText() const;
    QFont captionFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace glimmerdeck::ui
