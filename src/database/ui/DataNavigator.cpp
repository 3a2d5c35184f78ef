/*
 * Builds a row of tool buttons, one for each Button value, and runs the data set action of the one
 * clicked. Every click first hands the registered FieldBinders' typed values to the data set (or
 * drops them on Cancel), then runs the action, shows a refused one through the dialogs, re-shows
 * the binders and sets which buttons are enabled. setDataset ties the navigator to one data set at
 * a time, and that data set's reset, position, state and row signals re-run updateButtons. The
 * kButtons table and the Button enum must stay in the same order, since one index serves both.
 */
#include "database/ui/DataNavigator.h"

#include "database/Abort.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/ui/FieldBinder.h"
#include "platform/Dialogs.h"
#include "platform/GuardedConnect.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

const QString DataNavigator::kDeleteQuestion = QStringLiteral("Delete record?");

namespace {

// One button's look: name becomes the object name, glyph the button text (read as UTF-8), hint the
// tool tip.
struct ButtonInfo {
    const char *name;
    const char *glyph;
    const char *hint;
};

// Indexed with the same b that is cast to Button, so entry n must describe enumerator n, and there
// must be ButtonCount entries, or the constructor reads past the table.
const ButtonInfo kButtons[] = {
    {"FirstBtn", "|\u25C0", "First record"},  {"PriorBtn", "\u25C0", "Prior record"},
    {"NextBtn", "\u25B6", "Next record"},     {"LastBtn", "\u25B6|", "Last record"},
    {"InsertBtn", "+", "Insert record"},      {"DeleteBtn", "\u2212", "Delete record"},
    {"PostBtn", "\u2714", "Post edit"},       {"CancelBtn", "\u2716", "Cancel edit"},
    {"RefreshBtn", "\u21BB", "Refresh data"},
};

}  // namespace

DataNavigator::DataNavigator(Dialogs &dialogs, QWidget *parent) : QWidget(parent), m_dialogs(dialogs)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    // b is captured by value, so each button's lambda runs its own action.
    for (int b = 0; b < ButtonCount; ++b) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(kButtons[b].name));
        button->setText(QString::fromUtf8(kButtons[b].glyph));
        button->setToolTip(QString::fromLatin1(kButtons[b].hint));
        button->setMinimumSize(30, 24);
        button->setAutoRaise(false);
        connectGuarded(button, &QToolButton::clicked, this, [this, b] { click(Button(b)); });
        layout->addWidget(button);
        // m_buttons is indexed by Button, which lets updateButtons address a button by its
        // enumerator.
        m_buttons[std::size_t(b)] = button;
    }
    // The stretch keeps the buttons packed at the start when the navigator is given more room.
    layout->addStretch();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // At construction there is no data set and onRefresh is still empty, so every button starts
    // disabled.
    updateButtons();
}

DataNavigator::DataNavigator(Dataset &dataset, Dialogs &dialogs, QWidget *parent) : DataNavigator(dialogs, parent)
{
    setDataset(&dataset);
}

// The old connections are dropped first, so a data set that is no longer served stops updating the
// buttons; null leaves none connected.
void DataNavigator::setDataset(Dataset *dataset)
{
    for (const QMetaObject::Connection &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_dataset = dataset;
    if (dataset) {
        // Any of these four signals recomputes the enabled buttons: a reset, a move, a change of
        // state, or a changed row.
        m_connections << connectGuarded(dataset, &Dataset::rowsReset, this, &DataNavigator::updateButtons)
                      << connectGuarded(dataset, &Dataset::currentRowChanged, this, [this](int) { updateButtons(); })
                      << connectGuarded(dataset, &Dataset::stateChanged, this,
                                        [this](Dataset::State) { updateButtons(); })
                      << connectGuarded(dataset, &Dataset::rowChanged, this, [this](int) { updateButtons(); });
    }
    updateButtons();
}

// Held through QPointer, so a binder deleted later is skipped by every loop over m_binders.
void DataNavigator::addBinder(FieldBinder *binder)
{
    m_binders << binder;
}

void DataNavigator::setButtonVisible(Button b, bool visible)
{
    m_buttons[std::size_t(b)]->setVisible(visible);
}

// isHidden reports the button's own setting even while the navigator itself is not shown, where
// isVisible would say false.
bool DataNavigator::buttonVisible(Button b) const
{
    return !m_buttons[std::size_t(b)]->isHidden();
}

// A button is shown exactly when it is listed; duplicates do no harm and an empty list hides every
// button.
void DataNavigator::setVisibleButtons(std::initializer_list<Button> buttons)
{
    for (int b = 0; b < ButtonCount; ++b)
        setButtonVisible(Button(b), std::find(buttons.begin(), buttons.end(), Button(b)) != buttons.end());
}

// A binder refusing its value throws Abort, so the action is skipped; click catches Abort and
// shows nothing of its own.
void DataNavigator::commitForms()
{
    for (const QPointer<FieldBinder> &binder : m_binders)
        if (binder && !binder->commit())
            throw Abort();
    // The data set's other editors too: a grid's open cell, a form bound elsewhere.
    if (m_dataset)
        m_dataset->takePendingEdits();
}

// Only clears the binders' flags; the refresh at the end of click puts the data set's values back
// into the editors.
void DataNavigator::discardForms()
{
    for (const QPointer<FieldBinder> &binder : m_binders)
        if (binder)
            binder->discard();
}

// With no data set or an inactive one, only Refresh backed by onRefresh runs, and the early return
// means actionDone is not emitted and the binders are not refreshed.
void DataNavigator::click(Button b)
{
    Dataset *ds = m_dataset;
    if (!ds || !ds->isActive()) {
        if (b == Refresh && onRefresh)
            onRefresh();
        return;
    }
    try {
        // Cancel drops typed values instead of handing them over, so nothing is written to a row
        // that is about to be cancelled.
        if (b == Cancel)
            discardForms();
        else
            commitForms();
        switch (b) {
        case First:
            ds->first();
            break;
        case Prior:
            ds->prior();
            break;
        case Next:
            ds->next();
            break;
        case Last:
            ds->last();
            break;
        case Insert:
            ds->insert();
            break;
        case Delete:
            // A table whose rows are never deleted says so without asking first.
            if (!ds->isEmpty() && (!ds->deleteRefusal().isEmpty() || m_dialogs.confirm(kDeleteQuestion)))
                ds->deleteRecord();
            break;
        case Post:
            // Typing usually puts the data set in edit already: commitForms above hands the values
            // over, then post writes the row. In Browse there is nothing to post.
            if (ds->state() != Dataset::State::Browse)
                ds->post();
            break;
        case Cancel:
            if (ds->state() != Dataset::State::Browse)
                ds->cancel();
            break;
        // onRefresh replaces refreshTable entirely; it does not run alongside it.
        case Refresh:
            if (onRefresh)
                onRefresh();
            else
                ds->refreshTable();
            break;
        // ButtonCount is no button; it is listed so that the switch names every enumerator.
        case ButtonCount:
            break;
        }
    } catch (const Abort &) {
    } catch (const DatabaseError &e) {
        // A DatabaseError shows its own message, any other standard exception its what() text;
        // exceptions of other types are not caught here.
        m_dialogs.error(e.message());
    } catch (const std::exception &e) {
        m_dialogs.error(QString::fromUtf8(e.what()));
    }
    // Runs after refused actions too, so binders whose values were dropped or refused show the
    // data set's values again, and actionDone is emitted either way.
    for (const QPointer<FieldBinder> &binder : m_binders)
        if (binder)
            binder->refresh();
    updateButtons();
    Q_EMIT actionDone(b);
}

// While editing, only Post and Cancel are offered. Otherwise the position decides: record 1 of 5
// disables First and Prior and enables Next and Last, while record 5 of 5 does the reverse. An
// empty data set disables all four.
void DataNavigator::updateButtons()
{
    Dataset *ds = m_dataset;
    const bool active = ds && ds->isActive();
    const bool editing = active && ds->state() != Dataset::State::Browse;
    bool empty = true;
    bool atFirst = true;
    bool atLast = true;
    if (active && !editing) {
        // If reading the position throws, the defaults stand (empty, at first and at last), which
        // disables moving and Delete.
        try {
            empty = ds->isEmpty();
            atFirst = empty || ds->bof() || ds->recNo() <= 1;
            atLast = empty || ds->eof() || ds->recNo() >= ds->recordCount();
        } catch (const std::exception &) {
        }
    }
    // writable is false for a null data set, so the deleteRefusal call below is reached only when
    // ds is set.
    const bool writable = active && !ds->isReadOnly();
    m_buttons[First]->setEnabled(active && !editing && !atFirst);
    m_buttons[Prior]->setEnabled(active && !editing && !atFirst);
    m_buttons[Next]->setEnabled(active && !editing && !atLast);
    m_buttons[Last]->setEnabled(active && !editing && !atLast);
    m_buttons[Insert]->setEnabled(writable && !editing);
    m_buttons[Delete]->setEnabled(writable && ds->deleteRefusal().isEmpty() && !editing && !empty);
    m_buttons[Post]->setEnabled(writable && editing);
    m_buttons[Cancel]->setEnabled(writable && editing);
    // Matches the first branch of click: with onRefresh set, Refresh works even without an active
    // data set.
    m_buttons[Refresh]->setEnabled(active || onRefresh);
}
