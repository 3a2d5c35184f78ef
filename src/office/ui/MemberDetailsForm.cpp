// The member form: its texts, its life, opening, showing and hiding, and the header and access of its screen.

#include "office/ui/MemberDetailsForm.h"

#include "database/Levies.h"
#include "office/ui/MemberDetailsFormInternals.h"
#include "database/Abort.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/DeletedMember.h"
#include "database/EditMask.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/ui/DataGrid.h"
#include "database/ui/FieldBinder.h"
#include "office/MemberRow.h"
#include "office/Office.h"
#include "platform/Money.h"
#include "station/Logbook.h"
#include "database/MemberName.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

// Asked by resolveUnsavedChanges whenever the member row is still in edit or insert after the
// editors are committed: yes posts the row, no discards the editors and cancels the row.
const QString MemberDetailsForm::kUnsavedQuestion = QStringLiteral(
    "The changes made to this member have not been saved - do you wish to save them? (No discards the changes)");
const QString MemberDetailsForm::kUnsavedDropped = QStringLiteral(
    "The changes made to member %1 were not saved: the member form was closed while the database was taken for "
    "exclusive use. Enter them again.");
const QString MemberDetailsForm::kDeleteQuestion = QStringLiteral(
    "This member will be marked as deleted but will not be removed from this database. Are you sure you wish to "
    "delete this member?");
const QString MemberDetailsForm::kDeleteConfirm =
    QStringLiteral("CONFIRM: Are you sure you wish to mark this member as deleted?");
const QString MemberDetailsForm::kRecallQuestion =
    QStringLiteral("This member is marked as deleted - do you wish to recall this member?");
const QString MemberDetailsForm::kRecallConfirm =
    QStringLiteral("CONFIRM: Are you sure you wish to recall this member?");
// kNoBasicsForPIN, kNoBasicsForNumber and kNoBasicsForTransfer are shown when BasicDetails is
// false, that is, when surname, type or gender is empty.
const QString MemberDetailsForm::kNoBasicsForPIN =
    QStringLiteral("Enter the basic details [Surname, Type & Gender] for the member before assigning a PIN number!");
const QString MemberDetailsForm::kPINQuestion = QStringLiteral("Are you sure you want to change the members PIN code?");
const QString MemberDetailsForm::kPINChanged = QStringLiteral("Members PIN code has been changed !");
const QString MemberDetailsForm::kPINLevel =
    QStringLiteral("Only an operator of level 0 or 1 may change a member's PIN code.");
const QString MemberDetailsForm::kMemberNumberQuestion = QStringLiteral(
    "Are you sure you wish to allocate a new member number to this member based on the first letter of the surname "
    "of the member? If you want to allocate a membership number from an access device click on the button next to "
    "the Access No field.");
const QString MemberDetailsForm::kNoBasicsForNumber =
    QStringLiteral("Enter the basic details [Surname, Type & Gender] for the member before assigning a number!");
const QString MemberDetailsForm::kNoBasicsForTransfer = QStringLiteral(
    "Enter the basic details [Surname, Type & Gender] for the member before transferring the category settings!");
const QString MemberDetailsForm::kScanWait = QStringLiteral("Waiting for input data from Player's Reader ......");
const QString MemberDetailsForm::kCopyUnsentQuestion =
    QStringLiteral("This email has not been sent yet - do you still wish to make a copy?");
const QString MemberDetailsForm::kCopyQuestion =
    QStringLiteral("Are you sure you wish to create a copy of this email?");
const QString MemberDetailsForm::kTestExceptionLine =
    QStringLiteral("MemberDetailsForm - Click on panel to test exception behaviour");

// Only the object name, title and non-modal state are set here. The pointers stay null until the
// form is bound, and most entry points return early while m_station is null.
MemberDetailsForm::MemberDetailsForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MemberDetailsForm"));
    setWindowTitle(QStringLiteral("Member Details"));
    setModal(false);
}

// Clears every hook that the register, the category rules and the card assignment hold on this
// form, so none of them calls into it after it is gone, and stops any wait for a card. The
// station's memberDetailsOpen flag goes false as well. An unbound form (m_office null) has nothing
// to clear there.
MemberDetailsForm::~MemberDetailsForm()
{
    if (m_office) {
        MemberRegister::Hooks &hooks = m_office->memberRegister().hooks();
        hooks.MemberFormActive = nullptr;
        hooks.OpenMemberForm = nullptr;
        hooks.ShowPersonalPage = nullptr;
        hooks.UpdateDetailsScreen = nullptr;
        hooks.RemoveExceptionHandler = nullptr;
        CategoryRules::Hooks &categories = m_office->categories().hooks();
        categories.MemberFormExists = nullptr;
        categories.SetTypeComboBox = nullptr;
        m_office->cardAssign().hooks().WaitEnded = nullptr;
        m_office->cardAssign().hooks().CommitForm = nullptr;
        m_office->cardAssign().setWaiting(false);
    }
    if (m_station)
        m_station->memberDetailsOpen = false;
}

// Dereferences m_data without a check, so it must only be called on a bound form.
Dataset &MemberDetailsForm::members() const
{
    return m_data->ClublistTable();
}

int MemberDetailsForm::memberNo() const
{
    return GetMemberNumber(members());
}

// Returns nothing; callers tell success from the dataset's state afterwards. Abort is swallowed
// silently as a cancelled operation. DatabaseError and std::exception are shown in an error
// dialog, and any other exception propagates to the caller.
void MemberDetailsForm::guarded(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Abort &) {
    } catch (const DatabaseError &e) {
        m_station->dialogs().error(e.message());
    } catch (const std::exception &e) {
        m_station->dialogs().error(QString::fromUtf8(e.what()));
    }
}

// --- opening, showing and hiding ---

void MemberDetailsForm::SetupMemberForm(int mode, bool refresh)
{
    if (!m_station)
        return;
    // The message FormHide left about dropped changes is told once: std::exchange empties it as it
    // is shown, so the next opening says nothing.
    if (!m_droppedChanges.isEmpty())
        m_station->dialogs().information(std::exchange(m_droppedChanges, QString()));
    guarded([&] {
        const TParameters &p = m_station->parameters;
        // Levy labels are indexed from 1 to kLevies. A levy with an empty description keeps the
        // label's existing text.
        for (int n = 1; n <= kLevies; ++n)
            if (!p.MiscDesc[n].isEmpty())
                m_levyLabels[n]->setText(p.MiscDesc[n] + u':');
        Dataset &m = members();
        // The table is reloaded only in Browse, so a row still being edited is not thrown away by
        // the refresh.
        if (refresh && m.state() == Dataset::State::Browse)
            m.refreshTable();
        MemberRegister &reg = m_office->memberRegister();
        // The category list is filled for the member's stored sex before the form shows, so the
        // type combo offers only categories that suit him.
        m_office->categories().UpdateTypeComboBox(m.fieldByName(kSex).asString());
        m_station->memberDetailsOpen = true;
        // m_filteredMember keeps the number the data filters were set for. FormHide sets it back
        // to -1 when it clears the filters.
        m_filteredMember = memberNo();
        reg.UpdateDataFilters(MemberRegister::MemberFilter(m_filteredMember), true);
        reg.AttachAfterScroll(true);
        // The audit is given the row's values as they stand at this opening, before any edit made
        // through the form.
        m_office->audit().SaveEditValues(m);
        // Both payment amounts start at 0 on every opening. eventFilter selects a zero amount on
        // click, so typing replaces it.
        m_lightsAmount->setText(QStringLiteral("0"));
        m_subsAmount->setText(QStringLiteral("0"));
        // The history grids are attached only while the form is open on a member; FormHide
        // detaches them again.
        for (DataGrid *grid : historyGrids())
            grid->attach();
        setMailDetails();

        // Mode 0 shows every tab, except that the Internet tab needs an active InternetLogTable.
        // Mode 1 shows only Personal, and any other mode only Financial. For example, mode 2 gives
        // shown = Financial: that tab alone is visible and current, and the lights amount takes
        // the focus.
        if (mode == 0) {
            for (int i = 0; i < m_pages->count(); ++i)
                m_pages->setTabVisible(i, true);
            m_pages->setTabVisible(Internet, m_data->InternetLogTable().isActive());
        } else {
            const Page shown = mode == 1 ? Personal : Financial;
            for (int i = 0; i < m_pages->count(); ++i)
                m_pages->setTabVisible(i, i == shown);
            m_pages->setCurrentIndex(shown);
        }
        UpdateDetailsScreen();
        // m_sized makes the sizing happen once per form, so later openings keep whatever size the
        // operator left.
        if (!m_sized) {
            // Opened the first time at a size that shows every tab and a whole page, whatever the
            // desktop (without a window manager a window would open at its smallest).
            m_sized = true;
            if (const QScreen *screen = this->screen())
                resize(openingSize(screen->availableGeometry().size()));
        }
        // raise and activateWindow bring the window forward when SetupMemberForm is called while
        // it is already visible.
        show();
        raise();
        activateWindow();
        if (mode == 2)
            m_lightsAmount->setFocus();
    });
}

// Example: a tab bar hint 850 wide with a left margin of 9 gives 850+18+8 = 876. With a sizeHint
// of 700x500 the wanted size is max(700, 876, 900) by max(500, 660) = 900x660. On a 1366x600
// desktop that is bounded to 900x600.
QSize MemberDetailsForm::openingSize(const QSize &available) const
{
    const int tabs = m_pages->tabBar()->sizeHint().width() + 2 * layout()->contentsMargins().left() + 8;
    const QSize wanted(std::max({sizeHint().width(), tabs, kOpeningSize.width()}),
                       std::max(sizeHint().height(), kOpeningSize.height()));
    return wanted.boundedTo(available);
}

bool MemberDetailsForm::pageVisible(Page p) const
{
    return m_pages->isTabVisible(p);
}

// Runs on every show, every window activation and every SetupUserAccess, so parameters and the
// operator's level changed elsewhere show when the operator comes back to the form.
void MemberDetailsForm::FormActivate()
{
    if (!m_station)
        return;
    const TParameters &p = m_station->parameters;
    // The tariff period labels are indexed from 1 to kTariffPeriods, matching the station's
    // periods array.
    for (int n = 1; n <= kTariffPeriods; ++n)
        m_periodLabels[n]->setText(m_station->periods[n].Descript);
    // With automatic numbering the member number can't be typed: it comes only from the button,
    // which is enabled just then. The PIN field and button follow AutoPIN in the same way.
    m_binder->setReadOnly(kMemNo, p.AutoNumber);
    m_memberNumberButton->setEnabled(p.AutoNumber);
    m_binder->setReadOnly(kSCode, p.AutoPIN);
    m_pinButton->setEnabled(p.AutoPIN);
    // The PIN in clear and the diagnostics only for the supervisors (levels 0 and 1).
    const bool supervisor = m_station->CurrentUser.Level <= kSupervisorLevel;
    PINEdit()->setEchoMode(supervisor ? QLineEdit::Normal : QLineEdit::Password);
    m_testExceptPanel->setVisible(supervisor);
    // The format the date fields show and take.
    const QString format = EditMask::systemDateFormat();
    for (QLabel *label : m_dateFormatLabels)
        label->setText(format);
    // The date fields get the station's mask only when it has one; otherwise the binder keeps the
    // masks it had.
    if (!m_station->DateEditMask.isEmpty())
        for (const char *field : {"BirthDate", "EntryDate", "DelDate", "AcceptDate"})
            m_binder->setEditMask(QString::fromLatin1(field), m_station->DateEditMask);
}

void MemberDetailsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The application's exception handler is detached before FormActivate runs; FormHide attaches
    // it again.
    m_hooks.SetExceptionHandler(false);
    FormActivate();
}

// The event is always passed on to QDialog after the activation refresh, so normal handling of
// WindowActivate is kept.
bool MemberDetailsForm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(event);
}

// The editors are committed first so that text typed but not yet written to the row counts: it
// puts the row into edit, which the state check then sees. The result is false only when the
// operator chose to save and the post failed, so the form stays open with the row still editable.
bool MemberDetailsForm::resolveUnsavedChanges()
{
    if (!m_station)
        return true;
    Dataset &m = members();
    bool ok = true;
    guarded([&] { m_binder->commit(); });
    if (m.state() != Dataset::State::Edit && m.state() != Dataset::State::Insert)
        return true;
    if (m_station->dialogs().confirm(kUnsavedQuestion)) {
        ok = postPending();
    } else {
        m_binder->discard();
        guarded([&] { m.cancel(); });
    }
    return ok;
}

// Returns an empty string when the form is not visible. The dropped text is built before the
// cancel, since the row's state is gone afterwards. Because the row is already back in Browse when
// hide() calls FormHide, FormHide leaves m_droppedChanges empty; the caller logs the returned text
// instead. A mail being edited is cancelled too.
QString MemberDetailsForm::closeForLogout()
{
    if (!m_station || !isVisible())
        return {};
    Dataset &m = members();
    QString dropped;
    if (m.state() == Dataset::State::Insert)
        dropped = QStringLiteral("Logged out: the new member in Member Details was not saved");
    else if (m.state() == Dataset::State::Edit)
        dropped =
            QStringLiteral("Logged out: the changes to member [%1] in Member Details were not saved").arg(memberNo());
    m_binder->discard();
    guarded([&] {
        if (m.state() != Dataset::State::Browse)
            m.cancel();
        Dataset &mails = m_data->EMailTable();
        if (mails.state() == Dataset::State::Edit || mails.state() == Dataset::State::Insert)
            mails.cancel();
    });
    hide();
    return dropped;
}

// Returns true only when no exception escaped and the row ended in Browse. A post that leaves the
// row in edit or insert counts as failed; its error has already been shown by guarded.
bool MemberDetailsForm::postPending()
{
    Dataset &m = members();
    bool posted = false;
    guarded([&] {
        m_binder->commit();
        if (m.state() == Dataset::State::Edit || m.state() == Dataset::State::Insert)
            m.post();
        posted = true;
    });
    return posted && m.state() == Dataset::State::Browse;
}

// An ignored event keeps the window open with the row still in edit.
void MemberDetailsForm::closeEvent(QCloseEvent *event)
{
    if (!resolveUnsavedChanges()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// QDialog's reject and accept paths, such as Escape, end in done, so they ask the same question as
// closing the window.
void MemberDetailsForm::done(int result)
{
    if (!resolveUnsavedChanges())
        return;
    QDialog::done(result);
}

// Spontaneous hides, which come from the window system, are not treated as closing the form. Only
// hides started by the program or by a close run FormHide.
void MemberDetailsForm::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

// m_hiding stops a hide that starts inside FormHide from re-entering it. The memberDetailsOpen
// check makes a second call after the form is already hidden do nothing.
void MemberDetailsForm::FormHide()
{
    if (!m_station || m_hiding || !m_station->memberDetailsOpen)
        return;
    m_hiding = true;
    m_scanWaitPanel->hide();
    m_office->cardAssign().setWaiting(false);
    // Hidden by the program (the database taken for exclusive use): that runs inside court
    // control, which never waits for a question. Nothing is saved; the logbook says so at once and
    // the person when the form opens next.
    Dataset &m = members();
    guarded([&] { m_binder->commit(); });
    if (m.state() == Dataset::State::Edit || m.state() == Dataset::State::Insert) {
        // An edit that changed nothing is cancelled without a message. A modified one is logged
        // and kept for the next opening.
        if (m.isModified()) {
            m_droppedChanges = kUnsavedDropped.arg(QStringLiteral("[%1] %2").arg(memberNo()).arg(GetMemberName(m)));
            m_logbook->AddLogbookEntry(m_droppedChanges, 0);
        }
        m_binder->discard();
        guarded([&] {
            if (m.state() != Dataset::State::Browse)
                m.cancel();
        });
    }
    // A member's log-on at the terminal goes on: the log-on window is left as it is.
    m_hooks.SetExceptionHandler(true);
    m_station->memberDetailsOpen = false;
    // The history grids let go of their cursors first: without the member's filter they would read
    // every row of the club's history for a window nobody sees.
    for (DataGrid *grid : historyGrids())
        grid->detach();
    guarded([&] { m_office->memberRegister().UpdateDataFilters(QString(), false); });
    m_office->memberRegister().AttachAfterScroll(false);
    m_filteredMember = -1;
    m_hiding = false;
}

// --- the screen ---

void MemberDetailsForm::updateHeader()
{
    // Example header: "[1234] Smith    Subs Balance: <Amount>    Lights Balance: <S_Credit>", with
    // each balance formatted by CurrencyText. With no active table, or an empty one, the header is
    // cleared and the gender buttons are left as they are.
    if (!m_station || !m_header)
        return;
    const Dataset &m = members();
    if (!m.isActive() || m.isEmpty()) {
        m_header->clear();
        return;
    }
    m_header->setText(QStringLiteral("[%1] %2    Subs Balance: %3    Lights Balance: %4")
                          .arg(QString::number(m.fieldByName(kMemNo).asLong()), GetMemberName(m),
                               CurrencyText(m.fieldByName(QStringLiteral("Amount")).asDouble()),
                               CurrencyText(m.fieldByName(QStringLiteral("S_Credit")).asDouble())));
    const QString sex = m.fieldByName(kSex).asString().toUpper();
    m_settingGender = true;
    // Exclusivity is turned off so every button can be unchecked; an exclusive group won't uncheck
    // its checked button. A stored sex that matches none of kGenders leaves all three unchecked.
    // m_settingGender is true throughout these changes.
    m_gender->setExclusive(false);
    for (QAbstractButton *b : m_gender->buttons())
        b->setChecked(false);
    m_gender->setExclusive(true);
    for (int i = 0; i < 3; ++i)
        if (sex == QLatin1String(kGenders[i]))
            m_gender->button(i)->setChecked(true);
    m_settingGender = false;
    const bool deleted = DeletedMember(m);
    m_deleteButton->setText(deleted ? QStringLiteral("Recall") : QStringLiteral("Delete"));
    // The page titles turn red for a member marked deleted and blue otherwise.
    QPalette palette = m_pages->palette();
    palette.setColor(QPalette::WindowText, deleted ? Qt::red : Qt::blue);
    m_pages->setPalette(palette);
}

void MemberDetailsForm::UpdateDetailsScreen()
{
    if (!m_station)
        return;
    updateHeader();
    SetupUserAccess(m_station->CurrentUser.Level);
}

// Levels 0 to 2 count as office. For example, level 3 on a member not deleted leaves the access
// panel, subs box, mail panel and delete button disabled, while the personal and financial panels
// stay enabled. A deleted member disables the editing panels and also the access, subs and mail
// parts, whatever the level. While monitoring is suspended nothing changes.
void MemberDetailsForm::SetupUserAccess(int level)
{
    if (!m_station || m_station->monitoringSuspended)
        return;
    const bool officeLevel = level <= 2;
    for (QWidget *w : {static_cast<QWidget *>(m_accessPanel), static_cast<QWidget *>(m_subsBox), m_mailPanel,
                       static_cast<QWidget *>(m_deleteButton)})
        w->setEnabled(officeLevel);
    const Dataset &m = members();
    const bool deleted = m.isActive() && !m.isEmpty() && DeletedMember(m);
    for (QWidget *w :
         {static_cast<QWidget *>(m_lightsPaymentBox), static_cast<QWidget *>(m_subsPaymentBox), m_courtButtons,
          static_cast<QWidget *>(m_personalPanel), static_cast<QWidget *>(m_financialPanel)})
        w->setEnabled(!deleted);
    if (deleted)
        for (QWidget *w : {static_cast<QWidget *>(m_accessPanel), static_cast<QWidget *>(m_subsBox), m_mailPanel})
            w->setEnabled(false);
    // Cancelling a member's bookings is office work (levels 0 to 2), like his access page.
    m_cancelBookingsButton->setEnabled(officeLevel);
    FormActivate();
}

// False with no active row or an empty table. Otherwise it needs a surname, a sex and a type, all
// non-empty.
bool MemberDetailsForm::BasicDetails() const
{
    const Dataset &m = members();
    if (!m.isActive() || m.isEmpty())
        return false;
    const auto [type, sex] = GetMemberDetails(m);
    return !m.fieldByName(QStringLiteral("Surname")).asString().isEmpty() && !sex.isEmpty() && !type.isEmpty();
}

// qobject_cast gives null when the field's editor is not a QLineEdit.
QLineEdit *MemberDetailsForm::PINEdit() const
{
    return qobject_cast<QLineEdit *>(m_binder->editor(kSCode));
}

QLineEdit *MemberDetailsForm::MemberNoEdit() const
{
    return qobject_cast<QLineEdit *>(m_binder->editor(kMemNo));
}
