#pragma once

class QVBoxLayout;
class QWidget;

namespace glimmerdeck::ui {

// Fills `host` with a borderless scroll area, no scroll bars shown, over a content column on the
// Base colour with 20-point margins all round, and returns that column; the content widget, the
// parent for what goes in it, is its parentWidget(). Its spacing is the toolkit's until set.
QVBoxLayout* scrolledCardColumn(QWidget& host);

} // namespace glimmerdeck::ui
