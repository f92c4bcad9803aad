/*
 * Nests a scroll area in the host's new layout and a content widget with its own column layout
 * inside that. The host must not have a layout yet, since a widget accepts only one.
 */
#include "ui/widgets/ScrolledCardColumn.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace glimmerdeck::ui {

QVBoxLayout* scrolledCardColumn(QWidget& host) {
    auto* outer = new QVBoxLayout(&host);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(&host);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width instead of keeping its own size.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setBackgroundRole(QPalette::Base);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    content->setBackgroundRole(QPalette::Base);
    content->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    scroll->setWidget(content);
    return column;
}

} // namespace glimmerdeck::ui
