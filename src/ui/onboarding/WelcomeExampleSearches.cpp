/*
 * Builds the welcome step's illustrative card. The constructor walks the fixed list from
 * examples() once and adds one row per entry to the onboarding list, which a horizontal layout
 * keeps centred. Each row lays out a painted glyph, the query and the kind, and tints its two
 * labels from its own palette, again whenever that palette changes. Nothing is searched and no
 * state changes after construction except those colours.
 */
#include "ui/onboarding/WelcomeExampleSearches.h"

#include "ui/onboarding/OnboardingList.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SystemSymbol.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace glimmerdeck::ui {
namespace {

// The magnifying glass at the size of the surrounding text, in the secondary colour.
class SearchGlyph final : public QWidget {
public:
    // The side is one line height of the font the glyph has at construction, and fixed from then
    // on.
    explicit SearchGlyph(QWidget* parent) : QWidget(parent) {
        const int side = QFontMetrics(font()).height();
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is read from the palette at every paint, so the glyph needs no palette
        // handling of its own, unlike the labels.
        paintSystemSymbol(painter, QRectF(rect()), SystemSymbol::magnifyingGlass, labelColors::secondary(palette()));
    }
};

// One example: read by assistive technology as a single element, the query and then the kind.
class ExampleRow final : public QWidget {
public:
    ExampleRow(const WelcomeExampleSearches::Example& example, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("exampleSearchRow"));
        // Put on the row itself, so the two parts are one name: "red chair, How it looks".
        setAccessibleName(example.query + QStringLiteral(", ") + example.kind);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(20, 14, 20, 14);
        row->setSpacing(12);
        row->addWidget(new SearchGlyph(this), 0, Qt::AlignVCenter);
        m_query = new QLabel(example.query, this);
        m_query->setObjectName(QStringLiteral("exampleQuery"));
        m_query->setFont(scaledFont(font(), 14));
        m_query->setTextFormat(Qt::PlainText);
        m_kind = new QLabel(example.kind, this);
        m_kind->setObjectName(QStringLiteral("exampleKind"));
        m_kind->setFont(scaledFont(font(), 12));
        m_kind->setTextFormat(Qt::PlainText);
        row->addWidget(m_query, 0, Qt::AlignVCenter);
        // The stretch takes the spare width, which keeps the query at the leading edge and the
        // kind at the trailing one.
        row->addStretch(1);
        row->addWidget(m_kind, 0, Qt::AlignVCenter);
        applyColors();
    }

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // The labels carry explicit colours, so they would keep the old ones after a switch of
        // light and dark. applyColors sets the labels' palettes and not the row's, so it does not
        // bring the row back here.
        if (event->type() == QEvent::PaletteChange) applyColors();
    }

private:
    void applyColors() {
        for (auto [label, color] : {std::pair{m_query, labelColors::primary(palette())},
                                    std::pair{m_kind, labelColors::secondary(palette())}}) {
            // Starts from the label's own palette so that only the text colour is replaced.
            QPalette tinted = label->palette();
            tinted.setColor(QPalette::WindowText, color);
            label->setPalette(tinted);
        }
    }

    QLabel* m_query = nullptr;
    QLabel* m_kind = nullptr;
};

} // namespace

// The list is built on the first call and lives until the program ends, so the reference may be
// kept.
const QList<WelcomeExampleSearches::Example>& WelcomeExampleSearches::examples() {
    // Shown verbatim, not looked up: they are what a user would type.
    static const QList<Example> examples{
        {QStringLiteral("invoice 4471"), QStringLiteral("Exact words")},
        {QStringLiteral("the wifi password from the hotel"), QStringLiteral("What you remember")},
        {QStringLiteral("red chair"), QStringLiteral("How it looks")},
    };
    return examples;
}

WelcomeExampleSearches::WelcomeExampleSearches(QWidget* parent) : QWidget(parent), m_list(new OnboardingList(this)) {
    // The card grows to its width limit; the rest is split around it.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    // With 1000 against 1 on each side, the list gets about 1000 of every 1002 pixels until it
    // reaches its maximum width.
    layout->addWidget(m_list, 1000);
    layout->addStretch(1);
    for (const Example& example : examples()) m_list->addRow(new ExampleRow(example, m_list));
}

} // namespace glimmerdeck::ui
