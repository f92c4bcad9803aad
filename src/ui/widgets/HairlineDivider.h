#pragma once

#include <QWidget>

namespace glimmerdeck::ui {

// A one-pixel horizontal line in the separator colour, read from the palette at each paint so that it
// follows a light or dark window.
class HairlineDivider final : public QWidget {
public:
    explicit HairlineDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace glimmerdeck::ui
