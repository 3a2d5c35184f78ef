// The member form: the buttons of its frame (delete, PIN, numbers, transfer), type and gender, test exception.

#include "office/ui/MemberDetailsForm.h"

#include "office/ui/MemberDetailsFormInternals.h"
#include "database/Dataset.h"
#include "database/DeletedMember.h"
#include "database/Station.h"
#include "database/ui/DataGrid.h"
#include "database/ui/FieldBinder.h"
#include "office/Office.h"
#include "station/Logbook.h"
#include "database/MemberName.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>

namespace {

// The field name that TypeComboBoxChange writes the chosen category into.
const QString kType = QStringLiteral("Type");

}  // namespace

// --- the frame's buttons ---

void MemberDetailsForm::DeleteButtonClick()
{
    // Operators above level 2 are ignored silently; SetupUserAccess also disables this button for
    // them. Both questions must be answered yes.
    if (m_station->CurrentUser.Level > 2)
        return;
    Dataset &m = members();
    if (!m.isActive() || m.isEmpty())
        return;
    Dialogs &dialogs = m_station->dialogs();
    const QString who = QStringLiteral("[") + QString::number(memberNo()) + QStringLiteral("] ") + GetMemberName(m);
    const bool deleted = DeletedMember(m);
    if (!dialogs.confirm(deleted ? kRecallQuestion : kDeleteQuestion)
        || !dialogs.confirm(deleted ? kRecallConfirm : kDeleteConfirm))
        return;
    guarded([&] {
        m_binder->commit();
        if (m.state() == Dataset::State::Browse)
            m.edit();
        Field &delDate = m.fieldByName(kDelDate);
        // A recall clears DelDate. A delete sets it to the register's pending delete date, so the
        // member is only marked and keeps his row.
        if (deleted)
            delDate.clear();
        else
            delDate.setAsDateTime(MemberRegister::DeletePendingDate());
        // The register refuses every change of a deleted member: a recall is the one it lets through.
        m.post();
    });
    // A row not back in Browse means the post was refused or failed. The row is cancelled so the
    // form shows what is stored, and nothing is logged.
    if (m.state() != Dataset::State::Browse) {
        // Refused: the row shows what is stored.
        m_binder->discard();
        guarded([&] { m.cancel(); });
        UpdateDetailsScreen();
        return;
    }
    UpdateDetailsScreen();
    m_logbook->AddLogbookEntry((deleted ? QStringLiteral("Recall member: ") : QStringLiteral("Delete member: ")) + who,
                               0);
}

// The checks run in this order: level (with a message), basic details, the question, then posting
// pending changes, so the new PIN is made for a stored row. The confirmation appears only when
// NewPINCode returns non-zero.
void MemberDetailsForm::PINBtnClick()
{
    if (m_station->CurrentUser.Level > kSupervisorLevel) {
        m_station->dialogs().information(kPINLevel);
        return;
    }
    if (!BasicDetails()) {
        m_station->dialogs().information(kNoBasicsForPIN);
        return;
    }
    if (!m_station->dialogs().confirm(kPINQuestion))
        return;
    if (!postPending())
        return;
    if (m_office->memberRegister().NewPINCode() != 0)
        m_station->dialogs().information(kPINChanged);
}

// The number from GetRefNumber is written into MemNo and posted at once. A failure is reported by
// guarded and leaves the row in edit.
void MemberDetailsForm::MemberNumberBtnClick()
{
    if (!m_station->dialogs().confirm(kMemberNumberQuestion))
        return;
    Dataset &m = members();
    guarded([&] {
        m_binder->commit();
        if (m.state() == Dataset::State::Browse)
            m.edit();
        m.fieldByName(kMemNo).setAsDouble(m_office->memberRegister().GetRefNumber());
        m.post();
    });
}

// A second click while the wait panel shows cancels the wait for a card. Otherwise the row must
// have its basic details and be stored before the card assignment starts waiting.
void MemberDetailsForm::AccessNumberBtnClick()
{
    MemberCardAssign &cards = m_office->cardAssign();
    if (m_scanWaitPanel->isVisible()) {
        m_scanWaitPanel->hide();
        cards.setWaiting(false);
        return;
    }
    if (!BasicDetails()) {
        m_station->dialogs().information(kNoBasicsForNumber);
        return;
    }
    if (!postPending())
        return;
    m_scanWaitPanel->show();
    cards.setWaiting(true);
}

void MemberDetailsForm::TransferBtnClick()
{
    if (!BasicDetails()) {
        m_station->dialogs().information(kNoBasicsForTransfer);
        return;
    }
    // Editors are committed so UpdateMemberAccess works on what the operator typed. The binder is
    // then refreshed to show the fields that the transfer set.
    guarded([&] {
        m_binder->commit();
        m_office->categories().UpdateMemberAccess(true);
    });
    m_binder->refresh();
}

// An index of -1 (a cleared combo) is ignored. The code is the item's first two characters,
// trimmed: "JM Junior Male" gives "JM", and "J  Junior" gives "J".
void MemberDetailsForm::TypeComboBoxChange(int index)
{
    if (index < 0)
        return;
    Dataset &m = members();
    const QString code = m_typeCombo->itemText(index).left(2).trimmed();
    guarded([&] {
        m_binder->commit();
        if (m.state() == Dataset::State::Browse)
            m.edit();
        m.fieldByName(kType).setAsString(code);
    });
    m_binder->refresh();
}

void MemberDetailsForm::DBRadioGroup1Change(int index)
{
    if (index < 0 || index > 2)
        return;
    Dataset &m = members();
    guarded([&] {
        m_binder->commit();
        // The row goes into edit only when the sex actually changes, so choosing the same gender
        // again leaves a browsing row alone. The category list is still refilled for the chosen
        // gender.
        if (m.fieldByName(kSex).asString() != QLatin1String(kGenders[index])) {
            if (m.state() == Dataset::State::Browse)
                m.edit();
            m.fieldByName(kSex).setAsString(QString::fromLatin1(kGenders[index]));
        }
        m_office->categories().UpdateTypeComboBox(QString::fromLatin1(kGenders[index]));
    });
}

// Reloads only in Browse, so an edit in progress is not thrown away.
void MemberDetailsForm::BitBtn1Click()
{
    guarded([&] {
        if (members().state() == Dataset::State::Browse)
            members().refreshTable();
    });
}

void MemberDetailsForm::TestExceptPanelDblClick()
{
    if (m_station->CurrentUser.Level > kSupervisorLevel)
        return;
    // The logbook line is written before the exception is requested, so the log shows the
    // exception was raised on purpose.
    m_logbook->AddLogbookEntry(kTestExceptionLine, 0);
    m_hooks.RequestTestException();
}

bool MemberDetailsForm::eventFilter(QObject *watched, QEvent *event)
{
    // The double-click is consumed here, so the panel does no other handling of it.
    if (watched == m_testExceptPanel && event->type() == QEvent::MouseButtonDblClick) {
        TestExceptPanelDblClick();
        return true;
    }
    if ((watched == m_lightsAmount || watched == m_subsAmount) && event->type() == QEvent::MouseButtonRelease) {
        // A click into an amount of 0 selects it, so typing replaces it.
        auto *edit = static_cast<QLineEdit *>(watched);
        bool ok = false;
        const double value = QLocale().toDouble(edit->text().trimmed(), &ok);
        // The amount is selected when its text is non-empty and reads as zero both in the locale's
        // form and in C form. For example, "0,00" in a comma locale reads as 0 and is selected,
        // while "5" is not. Returning false lets the edit still handle the release.
        if (!edit->text().isEmpty() && (!ok || value == 0) && edit->text().trimmed().toDouble() == 0)
            edit->selectAll();
        return false;
    }
    // A right-button release is consumed on the account grid, or on the subs or internet grids,
    // which share one handler. Every other event goes to QDialog.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        if (m_accountGrid && watched == m_accountGrid->viewport()) {
            AccountGridMouseUp();
            return true;
        }
        if ((m_subsGrid && watched == m_subsGrid->viewport())
            || (m_internetGrid && watched == m_internetGrid->viewport())) {
            SubsAccountGridMouseUp();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
