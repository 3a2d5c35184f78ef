/*
 * Shows the member's lights-account statement read-only in a grid bound to PlayerAccount's table,
 * opened by showForMember and closed by Esc or Clear. bind() must come first; until then
 * showForMember does nothing. After binding, each refresh moves the grid to the model's current
 * row. A non-spontaneous hide releases the keyboard, closes the account and calls the hooks that
 * give the log-on window back its stay-on-top state and the option menu its main level.
 */
#include "terminal/ui/PlayerAccountForm.h"
#include "database/ui/DataGrid.h"

#include "database/Dataset.h"
#include "database/DatasetModel.h"
#include "terminal/PlayerAccount.h"
#include "terminal/ui/WindowKeyboard.h"
#include "platform/GuardedConnect.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

const QString PlayerAccountForm::kCaption = QStringLiteral("Member Lights Account");
const QString PlayerAccountForm::kHelpText =
    QStringLiteral("Use the arrow keys to scroll up or down - press CLR (Esc) to go back to menu options");

PlayerAccountForm::PlayerAccountForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PlayerAccountForm"));
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    resize(782, 513);

    auto *layout = new QVBoxLayout(this);
    m_grid = new QTableView(this);
    DataGrid::useSelectionColours(m_grid);
    m_grid->setObjectName(QStringLiteral("AccountGrid"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_grid->verticalHeader()->hide();
    // Every column as wide as its title and its values, each row one line.
    m_grid->setWordWrap(false);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_grid, 1);

    m_help = new QLabel(kHelpText, this);
    QFont bold = m_help->font();
    bold.setBold(true);
    m_help->setFont(bold);
    m_help->setStyleSheet(QStringLiteral("color: #008000;"));
    layout->addWidget(m_help);

    // The filter sits on the grid because focus is there, so the arrows still scroll it while Esc
    // and Clear are caught before the grid handles them.
    m_grid->installEventFilter(this);
    installEventFilter(this);  // the dialog's own Esc too (it would close on the press)
    m_keyboard = new WindowKeyboard(this);
}

namespace {

// A payment or fee that belongs to no court shows no court number.
class CourtColumnDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // For example, a court value of 0 shows blank, 5 shows "5", and a non-numeric value keeps the
    // default text.
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        bool number = false;
        const int court = value.toInt(&number);
        return number && court == 0 ? QString() : QStyledItemDelegate::displayText(value, locale);
    }
};

}  // namespace

PlayerAccountForm::~PlayerAccountForm() = default;

void PlayerAccountForm::bind(PlayerAccount &account)
{
    m_account = &account;
    m_model = new DatasetModel(&account.AccountTable(), this);
    m_model->setColumns(PlayerAccount::kFields);
    m_model->setEditable(false);
    m_grid->setModel(m_model);
    m_grid->setItemDelegateForColumn(int(PlayerAccount::kFields.indexOf(QStringLiteral("Court"))),
                                     new CourtColumnDelegate(m_grid));
    // The description takes the room left; the row's number stays as narrow as it is.
    m_grid->horizontalHeader()->setStretchLastSection(false);
    m_grid->horizontalHeader()->setSectionResizeMode(
        int(PlayerAccount::kFields.indexOf(QStringLiteral("PayTypeDescription"))), QHeaderView::Stretch);
    // After each refresh of the statement, the grid follows the model's current row.
    connectGuarded(&account, &PlayerAccount::refreshed, this, [this] { followNewestRow(); });
}

void PlayerAccountForm::showForMember(int memberNo, const QString &memberName)
{
    if (!m_account)
        return;
    m_account->ShowMember(memberNo);
    // The log-on window stops staying on top before this one is maximised, so the two on-top
    // windows do not compete.
    m_hooks.LogonStaysOnTop(false);
    setWindowTitle(kCaption + QStringLiteral(" - ") + memberName);
    showMaximized();
    m_grid->setFocus();
    // take() comes after the grid has focus, so the keys typed next reach the grid.
    m_keyboard->take();
    followNewestRow();
}

void PlayerAccountForm::hideForTimeout()
{
    // hide() goes through hideEvent, so a time-out closes the account and runs the hooks just as
    // Esc does.
    hide();
}

void PlayerAccountForm::followNewestRow()
{
    if (!m_model)
        return;
    // A negative current row, as with an empty statement, leaves the selection as it is.
    const int row = m_model->currentRow();
    if (row < 0)
        return;
    const QModelIndex index = m_model->index(row, 0);
    m_grid->setCurrentIndex(index);
    m_grid->scrollTo(index);
}

bool PlayerAccountForm::eventFilter(QObject *watched, QEvent *event)
{
    const bool press = event->type() == QEvent::KeyPress;
    // Only key events on the grid or the dialog itself are examined, and other keys such as the
    // arrows pass on.
    if ((watched == m_grid || watched == this) && (press || event->type() == QEvent::KeyRelease)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Clear || key->key() == Qt::Key_Escape) {
            // Closed as the key comes up: its release would otherwise reach the window below.
            if (!press && !key->isAutoRepeat())
                hide();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PlayerAccountForm::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // A spontaneous hide comes from the window system, for example when the window is minimised,
    // so it is not treated as a close: the account stays open and the hooks are not called.
    if (event->spontaneous())
        return;
    m_keyboard->cancel();
    setWindowTitle(kCaption);
    if (m_account)
        m_account->Close();
    m_hooks.LogonStaysOnTop(true);
    m_hooks.SetupMemberOptions(0);
}
