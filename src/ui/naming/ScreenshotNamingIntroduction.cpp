/*
 * Builds a modal-style sheet whose content depends on whether there are watched folders. With
 * folders, each gets a checkbox, and a toggle is noted in a map under the folder's position.
 * Nothing reaches the renamer until confirm() walks the folder list and writes the noted
 * positions. This relies on the folder list keeping its order and size while the sheet lives.
 */
#include "ui/naming/ScreenshotNamingIntroduction.h"

#include "naming/ScreenshotRenamer.h"
#include "ui/widgets/ScaledFont.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace glimmerdeck::ui {
namespace {

// Returned without a parent; adding it to the sheet's layout hands it over to the sheet.
QLabel* sheetLabel(const QString& text, const QFont& font) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

} // namespace

ScreenshotNamingIntroduction::ScreenshotNamingIntroduction(Dependencies dependencies, QWidget* parent)
    : QDialog(parent), m_dependencies(std::move(dependencies)) {
    // confirm() uses the clock without a check, so an empty one is replaced here.
    if (!m_dependencies.clock) m_dependencies.clock = Clock::system();
    setObjectName(QStringLiteral("screenshotNamingIntroduction"));
    setWindowTitle(tr("Give screenshots descriptive filenames"));
    setFixedWidth(sheetWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(sheetLabel(tr("Give screenshots descriptive filenames"), scaledFont(font(), 17, QFont::Bold)));
    layout->addWidget(sheetLabel(tr("Choose Rename Screenshots to give selected files names generated on this computer."),
                                 font()));
    auto* availability = new ScreenshotNamingAvailabilityView(m_dependencies.availability);
    availability->setFont(scaledFont(font(), 12));
    layout->addWidget(availability);

    const QList<QUrl>& folders = m_dependencies.folders;
    if (folders.isEmpty()) {
        layout->addWidget(
            sheetLabel(tr("Add Desktop or a folder in the sidebar to automatically name new screenshots."), font()));
    } else {
        layout->addWidget(sheetLabel(tr("Automatically name new screenshots in these folders"),
                                     scaledFont(font(), 13, QFont::Bold)));
        auto* rows = new QWidget;
        auto* column = new QVBoxLayout(rows);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        for (int i = 0; i < folders.size(); ++i) {
            auto* box = new QCheckBox(folderLabel(folders[i], m_dependencies.homePath));
            box->setChecked(m_dependencies.renamer->isAutomaticNamingEnabled(folders[i]));
            // Connected after the stored tick is set, so only later toggles are noted. Ticking and
            // unticking folder 2 leaves the entry 2 -> false, which "Done" still writes.
            connect(box, &QCheckBox::toggled, this, [this, i](bool on) { m_changes.insert(i, on); });
            column->addWidget(box);
            m_checkboxes.append(box);
        }
        // Takes up spare height so the rows stay together at the top.
        column->addStretch(1);
        m_list = new QScrollArea;
        m_list->setObjectName(QStringLiteral("namingIntroductionFolders"));
        m_list->setWidgetResizable(true);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_list->setFixedHeight(listHeight(folders.size()));
        m_list->setWidget(rows);
        layout->addWidget(m_list);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (!folders.isEmpty()) {
        m_notNow = new QPushButton(tr("Not Now"));
        // Push buttons in a dialog are auto-default, so with the focus here Enter would pick "Not
        // Now" instead of "Done".
        m_notNow->setAutoDefault(false);
        connect(m_notNow, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(m_notNow);
    }
    m_confirm = new QPushButton(folders.isEmpty() ? tr("Got It") : tr("Done"));
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, &ScreenshotNamingIntroduction::confirm);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);
}

ScreenshotNamingIntroduction::~ScreenshotNamingIntroduction() = default;

QString ScreenshotNamingIntroduction::folderLabel(const QUrl& folder, const QString& homePath) {
    const QString path = folder.toLocalFile();
    if (homePath.isEmpty()) return path;
    // The closing slash makes the match end at a folder boundary: with home "/home/me",
    // "/home/me/Desktop" becomes "~/Desktop", while "/home/media" keeps its full path.
    const QString prefix = homePath.endsWith(QLatin1Char('/')) ? homePath : homePath + QLatin1Char('/');
    if (!path.startsWith(prefix)) return path;
    return QStringLiteral("~/") + path.mid(prefix.size());
}

int ScreenshotNamingIntroduction::listHeight(qsizetype count) {
    // Three folders give 90; six would need 180, get 160 and scroll. The minimum is taken before
    // narrowing to int, so a large count cannot overflow it.
    return static_cast<int>(std::min<qsizetype>(count * rowHeight, maximumListHeight));
}

void ScreenshotNamingIntroduction::confirm() {
    for (int i = 0; i < m_dependencies.folders.size(); ++i) {
        const auto change = m_changes.constFind(i);
        // An untouched folder is skipped, since writing it would hand the renamer a new start time
        // for a setting nobody changed.
        if (change == m_changes.constEnd()) continue;
        m_dependencies.renamer->setAutomaticNaming(*change, m_dependencies.folders[i], m_dependencies.clock->wallNow());
    }
    accept();
}

} // namespace glimmerdeck::ui
