/*
 * Edits the operator dataset through a grid and a form of editors below it. Any current-row, row,
 * reset or state signal from the dataset makes refreshFields copy the current row into the
 * editors, with m_filling set so that those programmatic changes are not written back. Editor
 * changes go through assign, which puts a browsed row into Edit before setting the field. Every
 * write and navigator action runs inside run, which shows refusals as error dialogs and then
 * refreshes the editors. A name too long for its field is held in the editor, and m_nameKept makes
 * the dataset's pending-edits check refuse the post until the name is shortened.
 */
#include "app/ui/UsersPage.h"
#include "database/ui/DataGrid.h"
#include "database/ui/FieldSizeLimit.h"

#include "database/Abort.h"
#include "database/Dataset.h"
#include "database/DatabaseError.h"
#include "database/DatasetModel.h"
#include "station/OperatorRules.h"
#include "database/PasswordHash.h"
#include "platform/Dialogs.h"
#include "platform/GuardedConnect.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

const QString UsersPage::kDeleteQuestion = QStringLiteral("Delete record?");

namespace {

const QString kName = QStringLiteral("NAME");
const QString kLevel = QStringLiteral("LEVEL");
const QString kTimeout = QStringLiteral("TIMEOUT");
const QString kWinLocked = QStringLiteral("WinLocked");
const QString kPassword = QStringLiteral("PASSWORD");
constexpr int kMaxTimeout = 32767;  // "TIMEOUT" is a small integer

// The grid's level column: a number from 0 to 3.
class LevelDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The grid editor accepts only the levels OperatorRules allows, which includes level 0 that
    // the combo box cannot assign.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *box = new QSpinBox(parent);
        box->setRange(OperatorRules::kLowestLevel, OperatorRules::kHighestLevel);
        return box;
    }
};

}  // namespace

UsersPage::UsersPage(Dataset &operators, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent), m_operators(operators), m_dialogs(dialogs)
{
    m_model = new DatasetModel(&operators, this);
    m_model->setColumns(gridColumns());
    m_grid = new QTableView(this);
    DataGrid::useSelectionColours(m_grid);
    m_grid->setObjectName(QStringLiteral("OperatorGrid"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // This resolves to column 1, the position of "LEVEL" in gridColumns.
    m_grid->setItemDelegateForColumn(int(gridColumns().indexOf(kLevel)), new LevelDelegate(m_grid));
    connectGuarded(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                   [this](const QModelIndex &current) {
                       // refreshFields moves the grid to the dataset's row while m_filling is set;
                       // ignoring that change stops it from being fed back to the model.
                       if (current.isValid() && !m_filling)
                           m_model->setCurrentRow(current.row());
                   });
    connectGuarded(m_model, &DatasetModel::editFailed, this, [this](const QString &message) {
        if (!message.isEmpty())
            m_dialogs.error(message);
    });

    m_name = new QLineEdit(this);
    // If the dataset has no "NAME" field, the editor gets no length limit.
    if (const Field *name = operators.findField(kName))
        FieldSizeLimit::apply(m_name, *name);
    m_level = new QComboBox(this);
    // Each item's data is the level number; refreshFields selects the item with findData, so a
    // stored level with no matching item leaves the box empty.
    m_level->addItem(QStringLiteral("Operator"), 3);
    m_level->addItem(QStringLiteral("Supervisor"), 2);
    m_level->addItem(QStringLiteral("Superuser"), 1);
    // Level 0 is made in the grid's level column; the box shows it rather than an empty field.
    m_level->addItem(QStringLiteral("Level 0 (club name and courts too)"), 0);
    m_timeout = new QSpinBox(this);
    m_timeout->setRange(0, kMaxTimeout);
    m_winLocked = new QCheckBox(QStringLiteral("Windows Locked"), this);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    // Code point 42 is "*", so whatever the platform style would use, the mask is an asterisk.
    m_password->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    m_setPassword = new QPushButton(QStringLiteral("Set Password"), this);
    m_setPassword->setEnabled(false);

    connectGuarded(m_name, &QLineEdit::textEdited, this, [this](const QString &text) { nameTyped(text); });
    // A name too long for its field keeps the row from being posted until it is shortened.
    operators.addPendingEdits(this, [this] {
        if (!m_nameKept)
            return true;
        m_dialogs.error(m_operators.fieldByName(kName).tooLongMessage(m_name->text()));
        return false;
    });
    // activated fires only on a user's choice, so refreshFields' setCurrentIndex never assigns a
    // level.
    connectGuarded(m_level, &QComboBox::activated, this,
                   [this](int index) { assign(kLevel, m_level->itemData(index)); });
    // valueChanged also fires when refreshFields sets the value; assign ignores it while m_filling
    // is set.
    connectGuarded(m_timeout, &QSpinBox::valueChanged, this, [this](int value) { assign(kTimeout, value); });
    connectGuarded(m_winLocked, &QCheckBox::toggled, this, [this](bool on) { assign(kWinLocked, on); });
    connectGuarded(m_password, &QLineEdit::textChanged, this,
                   [this](const QString &text) { m_setPassword->setEnabled(!text.isEmpty()); });
    // The button stays disabled until the password field holds text.
    connectGuarded(m_setPassword, &QPushButton::clicked, this, &UsersPage::SetPasswordBtnClick);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Name"), m_name);
    fields->addRow(QStringLiteral("Level"), m_level);
    fields->addRow(QStringLiteral("Time Out (sec)"), m_timeout);
    fields->addRow(QString(), m_winLocked);
    auto *passwordRow = new QHBoxLayout;
    passwordRow->addWidget(m_password);
    passwordRow->addWidget(m_setPassword);
    fields->addRow(QStringLiteral("Password"), passwordRow);

    auto *navigator = new QHBoxLayout;
    // Each caption also gives the button its object name, e.g. "Insert" gives "InsertBtn".
    const std::pair<const char *, void (UsersPage::*)()> buttons[] = {{"Insert", &UsersPage::InsertBtnClick},
                                                                      {"Delete", &UsersPage::DeleteBtnClick},
                                                                      {"Post", &UsersPage::PostBtnClick},
                                                                      {"Cancel", &UsersPage::CancelBtnClick},
                                                                      {"Refresh", &UsersPage::RefreshBtnClick}};
    for (const auto &[caption, slot] : buttons) {
        auto *button = new QPushButton(QString::fromLatin1(caption), this);
        button->setObjectName(QString::fromLatin1(caption) + QStringLiteral("Btn"));
        connectGuarded(button, &QPushButton::clicked, this, slot);
        navigator->addWidget(button);
    }
    navigator->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(navigator);
    layout->addLayout(fields);

    connectGuarded(&operators, &Dataset::currentRowChanged, this, [this](int) { refreshFields(); });
    connectGuarded(&operators, &Dataset::rowChanged, this, [this](int) { refreshFields(); });
    connectGuarded(&operators, &Dataset::rowsReset, this, [this] { refreshFields(); });
    connectGuarded(&operators, &Dataset::stateChanged, this, [this](Dataset::State state) {
        // The state is Browse after a post or cancel and Inactive when the dataset closes; either
        // way a too-long name is dropped, so the editor shows the stored name again.
        if (state == Dataset::State::Browse || state == Dataset::State::Inactive)
            m_nameKept = false;  // posted, or the edit given up
        refreshFields();
    });
    refreshFields();
}

UsersPage::~UsersPage() = default;

QStringList UsersPage::gridColumns()
{
    return {kName, kLevel, kTimeout, kWinLocked};
}

void UsersPage::refreshFields()
{
    // Stops refreshFields from running again inside itself through a signal its own editor updates
    // raise.
    if (m_filling)
        return;
    m_filling = true;
    // An Insert counts as a row even in an empty table: with no operators, pressing Insert enables
    // the editors.
    const bool hasRow = m_operators.isActive()
                        && (m_operators.state() == Dataset::State::Insert || !m_operators.isEmpty());
    for (QWidget *w : std::initializer_list<QWidget *>{m_name, m_level, m_timeout, m_winLocked, m_password})
        w->setEnabled(hasRow);
    if (hasRow) {
        // A too-long name stays in the editor instead of being overwritten by the stored one.
        if (!m_nameKept)
            m_name->setText(m_operators.fieldByName(kName).asString());
        m_level->setCurrentIndex(m_level->findData(m_operators.fieldByName(kLevel).asInt()));
        m_timeout->setValue(m_operators.fieldByName(kTimeout).asInt());
        m_winLocked->setChecked(m_operators.fieldByName(kWinLocked).asBool());
        const int row = m_model->currentRow();
        if (row >= 0 && m_grid->currentIndex().row() != row)
            m_grid->setCurrentIndex(m_model->index(row, 0));
    } else {
        m_name->clear();
        m_level->setCurrentIndex(-1);
        m_timeout->setValue(0);
        m_winLocked->setChecked(false);
    }
    // The button needs both a row to write to and a typed password.
    m_setPassword->setEnabled(hasRow && !m_password->text().isEmpty());
    m_filling = false;
}

void UsersPage::run(const std::function<void()> &action)
{
    // An Abort is dropped without a message. Any exception type not caught here propagates and
    // skips the refresh below.
    try {
        action();
    } catch (const Abort &) {
    } catch (const DatabaseError &e) {
        m_dialogs.error(e.message());
    } catch (const std::exception &e) {
        m_dialogs.error(QString::fromUtf8(e.what()));
    }
    // After a refused write, this puts the row's real values back in the editors.
    refreshFields();
}

void UsersPage::assign(const QString &field, const QVariant &value)
{
    if (m_filling)
        return;
    run([&] {
        if (!m_operators.isActive())
            return;
        // An empty browsed dataset has no row to edit, so the value is dropped. A row already in
        // Insert or Edit takes the value directly.
        if (m_operators.state() == Dataset::State::Browse) {
            if (m_operators.isEmpty())
                return;
            m_operators.edit();
        }
        m_operators.fieldByName(field).setValue(value);
    });
}

void UsersPage::nameTyped(const QString &text)
{
    if (m_filling || !m_operators.isActive())
        return;
    const Field &name = m_operators.fieldByName(kName);
    // A name that fits clears the held state and is assigned like any other field.
    if (!name.tooLong(text)) {
        m_nameKept = false;
        assign(kName, text);
        return;
    }
    // Neither cut nor dropped: told once, kept in the editor, and the row put into edit so that
    // its post asks for it.
    if (!m_nameKept)
        m_dialogs.error(name.tooLongMessage(text));
    m_nameKept = true;
    // Only the first too-long keystroke shows a message. Putting the row into Edit makes the
    // user's Post reach the pending-edits check.
    run([this] {
        if (m_operators.state() == Dataset::State::Browse && !m_operators.isEmpty())
            m_operators.edit();
    });
}

void UsersPage::InsertBtnClick()
{
    run([this] { m_operators.insert(); });
}

void UsersPage::DeleteBtnClick()
{
    // With no row, nothing is asked or deleted. Otherwise the user must confirm kDeleteQuestion
    // first.
    if (!m_operators.isActive() || m_operators.isEmpty())
        return;
    if (!m_dialogs.confirm(kDeleteQuestion))
        return;
    run([this] { m_operators.deleteRecord(); });
}

void UsersPage::PostBtnClick()
{
    run([this] {
        // In Browse there is no pending change, so Post and Cancel do nothing.
        if (m_operators.state() != Dataset::State::Browse)
            m_operators.post();
    });
}

void UsersPage::CancelBtnClick()
{
    run([this] {
        if (m_operators.state() != Dataset::State::Browse)
            m_operators.cancel();
    });
}

void UsersPage::RefreshBtnClick()
{
    run([this] { m_operators.refreshTable(); });
}

void UsersPage::SetPasswordBtnClick()
{
    const QString typed = m_password->text();
    // The field is emptied before anything is written, so the typed text is gone even if the write
    // fails.
    m_password->clear();
    if (typed.isEmpty())
        return;
    run([&] {
        if (!m_operators.isActive())
            return;
        // A browsed row is edited and posted at once. A row already in Insert or Edit only takes
        // the hash and waits for the user's Post.
        const bool browsing = m_operators.state() == Dataset::State::Browse;
        if (browsing) {
            if (m_operators.isEmpty())
                return;
            m_operators.edit();
        }
        m_operators.fieldByName(kPassword).setValue(PasswordHash::make(typed));
        if (browsing)
            m_operators.post();
    });
}
