/*
 * Builds the connection prompt top to bottom in one constructor and reports the user's choice
 * through two callbacks. The parts are child widgets, so Qt frees them with the dialog. Neither
 * button closes the dialog itself: a click only runs its callback, which has to do the closing.
 * Closing the dialog any other way runs neither callback.
 */
#include "assistant/ConnectionApprovalView.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimmerdeck::assistant {

namespace {

QLabel* wrappedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // The client's name ends up in such a label; as plain text, any markup in it is shown
    // literally instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

ConnectionApprovalView::ConnectionApprovalView(const QString& clientName, bool isKnownClient,
                                               std::function<void(bool)> onApprove, std::function<void()> onDeny)
    : m_clientName(clientName), m_isKnownClient(isKnownClient) {
    setWindowTitle(QStringLiteral("Connection Request"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // With the width fixed, long text wraps and the dialog grows in height instead.
    setFixedWidth(kWidth);

    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(14);
    stack->setContentsMargins(20, 28, 20, 20);

    // Without an application icon the row is left out, so no empty gap appears above the heading.
    if (!QApplication::windowIcon().isNull()) {
        auto* icon = new QLabel(this);
        icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
        icon->setAlignment(Qt::AlignCenter);
        stack->addWidget(icon);
    }

    auto* heading = wrappedLabel(QStringLiteral("Allow \u201C%1\u201D to use Glimmerdeck?").arg(clientName), this);
    heading->setAlignment(Qt::AlignCenter);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    heading->setAccessibleName(heading->text());
    stack->addWidget(heading);

    if (!isKnownClient) {
        auto* warning = wrappedLabel(
            QStringLiteral("\u26A0 Glimmerdeck doesn't recognize this app. Allow it only if you just started it."), this);
        warning->setStyleSheet(QStringLiteral("color: #e67e00;"));
        warning->setObjectName(QStringLiteral("unknownClientWarning"));
        stack->addWidget(warning);
    }

    auto* capabilities = new QFrame(this);
    capabilities->setObjectName(QStringLiteral("capabilities"));
    // The #capabilities selector ties the background to the frame by its object name; a bare rule
    // would also reach the labels inside it. Renaming the object without the selector loses the
    // style.
    capabilities->setStyleSheet(
        QStringLiteral("#capabilities { background: rgba(128, 128, 128, 0.12); border-radius: 8px; }"));
    auto* rows = new QVBoxLayout(capabilities);
    rows->setSpacing(6);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->addWidget(wrappedLabel(QStringLiteral("While connected, it can:"), capabilities));
    // The clipboard row is there because one tool writes the user's clipboard.
    for (const QString& row : {QStringLiteral("Search your screenshot library"),
                               QStringLiteral("Read screenshot details and text"),
                               QStringLiteral("Open screenshots in Glimmerdeck"),
                               QStringLiteral("Copy screenshot text to your clipboard")}) {
        rows->addWidget(wrappedLabel(QStringLiteral("\u2022 ") + row, capabilities));
    }
    stack->addWidget(capabilities);

    auto* notice = wrappedLabel(
        QStringLiteral("Screenshot metadata and extracted text may contain personal or sensitive information."), this);
    notice->setAlignment(Qt::AlignCenter);
    stack->addWidget(notice);

    m_alwaysTrust = new QCheckBox(QStringLiteral("Always allow this app"), this);
    stack->addWidget(m_alwaysTrust);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_deny = new QPushButton(QStringLiteral("Don\u2019t Allow"), this);
    // Push buttons in a QDialog are auto-default, so a focused one takes Return. Turning that off
    // here keeps Return on "Allow" even while this button has the focus.
    m_deny->setAutoDefault(false);
    m_allow = new QPushButton(QStringLiteral("Allow"), this);
    m_allow->setDefault(true);
    // Equal stretch factors share the row's width evenly between the two buttons.
    buttons->addWidget(m_deny, 1);
    buttons->addWidget(m_allow, 1);
    stack->addLayout(buttons);

    // The checkbox is read before onApprove starts, so the callback may close the dialog without
    // affecting the value it receives. Both callbacks must be set, since calling an empty
    // std::function throws std::bad_function_call.
    connect(m_allow, &QPushButton::clicked, this, [this, onApprove = std::move(onApprove)] { onApprove(alwaysTrust()); });
    connect(m_deny, &QPushButton::clicked, this, [onDeny = std::move(onDeny)] { onDeny(); });
}

bool ConnectionApprovalView::alwaysTrust() const { return m_alwaysTrust->isChecked(); }

} // namespace glimmerdeck::assistant
