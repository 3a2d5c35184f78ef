/*
 * Shows and edits the Setup row's information text in a memo that a field binder ties to the row,
 * under a navigator that offers only post, cancel and refresh. The memo's font and text colour are
 * not bound fields. showColour reads them from the Setup row whenever the dataset resets or a row
 * changes. The Font and Colour buttons ask a dialog, write the answer into the row through post,
 * and then call showColour so that the memo shows what is now stored. The two dialogs are held in
 * replaceable function members, so a caller can answer them without opening a window.
 */
#include "app/ui/InfoScreenPage.h"

#include "database/Abort.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/ui/DataNavigator.h"
#include "database/ui/FieldBinder.h"
#include "platform/ColorRef.h"
#include "platform/Dialogs.h"
#include "platform/GuardedConnect.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The Setup field names for the colour and the font. showColour reads these fields and the two
// button handlers write them, so reading and writing agree only through these constants.
const QString kColourField = QStringLiteral("Player Information Color");
const QString kFontField = QStringLiteral("Player Information Font");
}  // namespace

InfoScreenPage::InfoScreenPage(Dataset &setup, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent), m_setup(setup), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("InfoTabSheet"));
    m_binder = new FieldBinder(setup, dialogs, this);
    m_memo = m_binder->memo(QStringLiteral("Player Information"), this);
    m_memo->setObjectName(QStringLiteral("InfoMemo"));
    // The memo starts at 14 points. That font is kept in m_defaultFont, and showColour falls back
    // to it whenever the row stores no font.
    QFont big = m_memo->font();
    big.setPointSize(14);
    m_memo->setFont(big);
    m_defaultFont = big;

    auto *fontBtn = new QPushButton(QStringLiteral("Font"), this);
    fontBtn->setObjectName(QStringLiteral("FontBtn"));
    auto *colorBtn = new QPushButton(QStringLiteral("Colour"), this);
    colorBtn->setObjectName(QStringLiteral("ColorBtn"));
    connectGuarded(fontBtn, &QPushButton::clicked, this, &InfoScreenPage::FontBtnClick);
    connectGuarded(colorBtn, &QPushButton::clicked, this, &InfoScreenPage::ColorBtnClick);

    m_navigator = new DataNavigator(setup, dialogs, this);
    m_navigator->setObjectName(QStringLiteral("InfoNavigator"));
    m_navigator->setVisibleButtons({DataNavigator::Post, DataNavigator::Cancel, DataNavigator::Refresh});
    m_navigator->addBinder(m_binder);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_navigator);
    buttons->addSpacing(16);
    buttons->addWidget(fontBtn);
    buttons->addWidget(colorBtn);
    buttons->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Information shown to members on the court terminal:"), this));
    layout->addWidget(m_memo, 1);
    layout->addLayout(buttons);

    // The default dialogs return nullopt when the operator cancels, and an invalid colour from the
    // colour dialog counts as cancelled. The button handlers treat nullopt as no change.
    chooseFont = [this](const QFont &current) -> std::optional<QFont> {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, current, this);
        return ok ? std::optional<QFont>(font) : std::nullopt;
    };
    chooseColour = [this](const QColor &current) -> std::optional<QColor> {
        const QColor colour = QColorDialog::getColor(current, this);
        return colour.isValid() ? std::optional<QColor>(colour) : std::nullopt;
    };
    // A full reset and a change to a single row both repaint the memo, so anything that reloads or
    // changes the row also brings back the font and colour stored with it.
    connectGuarded(&setup, &Dataset::rowsReset, this, &InfoScreenPage::showColour);
    connectGuarded(&setup, &Dataset::rowChanged, this, [this](int) { showColour(); });
    showColour();
}

void InfoScreenPage::showColour()
{
    // The memo gets black and the default font when the dataset is closed or has no row, when the
    // colour field is null, and when the stored font text is empty. Black is also passed to
    // ColorFromRef as its fallback.
    QColor colour(Qt::black);
    QFont font = m_defaultFont;
    if (m_setup.isActive() && !m_setup.isEmpty()) {
        const Field *f = m_setup.findField(kColourField);
        if (f && !f->isNull())
            colour = ColorFromRef(f->value().toLongLong(), QColor(Qt::black));
        const Field *stored = m_setup.findField(kFontField);
        // An empty string is skipped, so the default font stays. A non-empty string is parsed by
        // QFont::fromString over a copy of the default font.
        if (stored && !stored->asString().isEmpty())
            font.fromString(stored->asString());
    }
    m_memo->setFont(font);
    // The colour goes into the palette's Text role, because that role colours the memo's text.
    QPalette p = m_memo->palette();
    p.setColor(QPalette::Text, colour);
    m_memo->setPalette(p);
}

void InfoScreenPage::post(const std::function<void()> &change)
{
    // Nothing is written when the dataset is closed or has no row. The binder commits first, so
    // text typed into the memo reaches the row before the row is edited. edit is called only from
    // Browse, so a row already being edited is not restarted. An Abort is dropped without a
    // message, and a DatabaseError is shown in a dialog.
    try {
        if (!m_setup.isActive() || m_setup.isEmpty())
            return;
        m_binder->commit();
        if (m_setup.state() == Dataset::State::Browse)
            m_setup.edit();
        change();
        m_setup.post();
    } catch (const Abort &) {
    } catch (const DatabaseError &e) {
        m_dialogs.error(e.message());
    }
}

void InfoScreenPage::FontBtnClick()
{
    const std::optional<QFont> font = chooseFont ? chooseFont(m_memo->font()) : std::nullopt;
    if (!font)
        return;
    // The lambda holds font by reference, which works because post runs it before this function
    // returns. showColour then reads the font back from the row, so the memo shows what was
    // actually stored.
    post([&] { m_setup.fieldByName(kFontField).setAsString(font->toString()); });
    showColour();
}

void InfoScreenPage::ColorBtnClick()
{
    const QColor current = m_memo->palette().color(QPalette::Text);
    const std::optional<QColor> colour = chooseColour ? chooseColour(current) : std::nullopt;
    if (!colour)
        return;
    // The colour is written as a colour reference. showColour then repaints the memo from the
    // stored value, not from the colour the dialog returned.
    post([&] { m_setup.fieldByName(kColourField).setValue(ColorToRef(*colour)); });
    showColour();
}
