/*
 * Binds editors (line edits, spin boxes, check boxes, memos) to a Dataset's fields by name, each
 * through a Binding that holds the widget, its kind and a dirty flag. A user's typing marks the
 * binding dirty and puts the data set in edit (changed, ensureEdit). commitOne turns the editor's
 * content into a field value (editorValue) and stores it, or keeps text too long for the field.
 * show writes the field's value into the widget with m_filling set, so the widget's own change
 * signals are ignored. Data set signals re-show every binding that is not dirty, and the data set
 * calls commit through its pending edits before it posts or leaves the row.
 */
#include "database/ui/FieldBinder.h"

#include "database/Abort.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/EditMask.h"
#include "database/ui/EmptyMaskCursor.h"
#include "database/ui/FieldSizeLimit.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/GuardedConnect.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace {

// Counts the '0' and '#' directly after the first dot: "#,##0.00" gives 2, "0.0#" gives 2, "0.%"
// gives 0. With no dot, an empty format gives 2 and any other gives 0.
int decimalsOf(const QString &format)
{
    const qsizetype dot = format.indexOf(u'.');
    if (dot < 0)
        return format.isEmpty() ? 2 : 0;
    int places = 0;
    for (qsizetype i = dot + 1; i < format.size() && (format.at(i) == u'0' || format.at(i) == u'#'); ++i)
        ++places;
    return places;
}

}  // namespace

FieldBinder::FieldBinder(Dataset &dataset, Dialogs &dialogs, QObject *parent)
    : QObject(parent), m_dataset(dataset), m_dialogs(dialogs)
{
    // Any reset, move or changed row re-shows the bindings that hold nothing typed.
    connectGuarded(&dataset, &Dataset::rowsReset, this, &FieldBinder::refresh);
    connectGuarded(&dataset, &Dataset::currentRowChanged, this, [this](int) { refresh(); });
    connectGuarded(&dataset, &Dataset::rowChanged, this, [this](int) { refresh(); });
    // Back in Browse (posted or cancelled) or inactive, typed values are dropped first, so the
    // refresh shows the data set's values in every editor.
    connectGuarded(&dataset, &Dataset::stateChanged, this, [this](Dataset::State state) {
        if (state == Dataset::State::Browse || state == Dataset::State::Inactive)
            discard();
        refresh();
    });
    // This lets the data set ask for the typed values before it posts or leaves the row, through
    // the same commit the navigator uses.
    dataset.addPendingEdits(this, [this] { return commit(); });
}

FieldBinder::~FieldBinder() = default;

// Every bound widget has this filter installed by add, so a hidden editor arrives here.
bool FieldBinder::eventFilter(QObject *watched, QEvent *event)
{
    // A page or window that hides an editor holding a typed value: the value reaches the field.
    if (event->type() == QEvent::Hide && watched->isWidgetType())
        if (Binding *b = bindingOf(static_cast<QWidget *>(watched)); b && b->dirty)
            commitOne(*b);
    return QObject::eventFilter(watched, event);
}

// Matches the widget pointer exactly; an unbound widget gives null.
FieldBinder::Binding *FieldBinder::bindingOf(QWidget *widget)
{
    for (Binding &b : m_bindings)
        if (b.widget == widget)
            return &b;
    return nullptr;
}

// First binding whose field matches without regard to case; null when none, or when the widget has
// been deleted.
QWidget *FieldBinder::editor(const QString &field) const
{
    for (const Binding &b : m_bindings)
        if (b.field.compare(field, Qt::CaseInsensitive) == 0)
            return b.widget;
    return nullptr;
}

// The object name drops spaces, so "Due Date" gives "Field_DueDate". A date-time line edit whose
// field's display format is "t" reads and shows HH:MM; any other such edit uses the system date
// format.
void FieldBinder::add(const QString &field, QWidget *widget, Kind kind)
{
    widget->setObjectName(QStringLiteral("Field_") + QString(field).remove(u' '));
    Binding b;
    b.field = field;
    b.widget = widget;
    b.kind = kind;
    if (const Field *f = m_dataset.findField(field)) {
        if (f->kind() == FieldKind::DateTime && kind == Kind::Line) {
            b.timeOfDay = f->displayFormat() == QLatin1String("t");
            if (!b.timeOfDay)
                b.dateFormat = EditMask::systemDateFormat();
        }
    }
    m_bindings.push_back(b);
    widget->installEventFilter(this);
    // Fills the new editor with the current value at once.
    show(m_bindings.back());
}

QLineEdit *FieldBinder::lineEdit(const QString &field, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    // Typing stops at the field's size and a paste too long is refused whole (never cut), each
    // said in a tip that takes no key.
    if (const Field *f = m_dataset.findField(field)) {
        if (!f->editMask().isEmpty())
            edit->setInputMask(EditMask::toInputMask(f->editMask()));
        // Fields that are read-only or not data are shown but cannot be typed into.
        if (f->isReadOnly() || !f->isData())
            edit->setReadOnly(true);
        FieldSizeLimit::apply(edit, *f);
    }
    EmptyMaskCursor::apply(edit);
    // textEdited comes only from the user, never from setText in show, so filling an editor does
    // not mark it dirty.
    connectGuarded(edit, &QLineEdit::textEdited, this, [this, edit] { changed(edit); });
    connectGuarded(edit, &QLineEdit::editingFinished, this, [this, edit] {
        if (Binding *b = bindingOf(edit))
            commitOne(*b);
    });
    add(field, edit, Kind::Line);
    return edit;
}

// Without keyboard tracking, valueChanged comes from the arrows and at the end of typing, not from
// each digit typed.
QSpinBox *FieldBinder::spinBox(const QString &field, QWidget *parent, int minimum, int maximum)
{
    auto *box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setKeyboardTracking(false);
    box->setAccelerated(true);
    // Typed digits are handed over when the box is left or the row posted; the arrows at once.
    trackTyping(box);
    // A valueChanged caused by show's setValue is ignored through m_filling in assignNow.
    connectGuarded(box, &QSpinBox::valueChanged, this, [this, box] { assignNow(box); });
    add(field, box, Kind::Spin);
    return box;
}

// A negative decimals value takes the count from the field's display format, and an unknown field
// counts as an empty format (2).
QDoubleSpinBox *FieldBinder::doubleSpinBox(const QString &field, QWidget *parent, int decimals)
{
    auto *box = new QDoubleSpinBox(parent);
    if (decimals < 0) {
        const Field *f = m_dataset.findField(field);
        decimals = decimalsOf(f ? f->displayFormat() : QString());
    }
    box->setDecimals(decimals);
    box->setRange(-1e9, 1e9);
    box->setKeyboardTracking(false);
    trackTyping(box);
    connectGuarded(box, &QDoubleSpinBox::valueChanged, this, [this, box] { assignNow(box); });
    add(field, box, Kind::Double);
    return box;
}

// Uses the first QLineEdit child of the box; a box without one gets no typing tracking.
void FieldBinder::trackTyping(QAbstractSpinBox *box)
{
    // The box tells nothing while digits are typed (no keyboard tracking); its text field does.
    if (auto *text = box->findChild<QLineEdit *>())
        connectGuarded(text, &QLineEdit::textEdited, this, [this, box] { changed(box); });
}

QCheckBox *FieldBinder::checkBox(const QString &field, const QString &caption, QWidget *parent)
{
    auto *box = new QCheckBox(caption, parent);
    // clicked comes only from the user, not from setChecked in show.
    connectGuarded(box, &QCheckBox::clicked, this, [this, box] { assignNow(box); });
    add(field, box, Kind::Check);
    return box;
}

// setLimit takes the field's size limit, as FieldSizeLimit does for line edits.
QPlainTextEdit *FieldBinder::memo(const QString &field, QWidget *parent)
{
    auto *edit = new SizedPlainTextEdit(parent);
    if (const Field *f = m_dataset.findField(field))
        edit->setLimit(*f);
    connectGuarded(edit, &QPlainTextEdit::textChanged, this, [this, edit] {
        if (m_filling)
            return;
        changed(edit);
        // A memo hands its text over as it is typed: it has no moment of leaving it that a
        // navigator button would not already cover.
        if (Binding *b = bindingOf(edit))
            commitOne(*b, true);
    });
    add(field, edit, Kind::Memo);
    return edit;
}

// Every binding of the field is changed and deleted widgets are skipped; a check box has no
// read-only mode, so it is disabled instead.
void FieldBinder::setReadOnly(const QString &field, bool readOnly)
{
    for (Binding &b : m_bindings) {
        if (b.field.compare(field, Qt::CaseInsensitive) != 0 || !b.widget)
            continue;
        if (auto *line = qobject_cast<QLineEdit *>(b.widget.data()))
            line->setReadOnly(readOnly);
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(b.widget.data()))
            spin->setReadOnly(readOnly);
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(b.widget.data()))
            memo->setReadOnly(readOnly);
        else
            b.widget->setEnabled(!readOnly);
    }
}

// An empty mask restores the field's own. Bindings that are not line edits are passed over, and
// the value is shown again so it fits the new mask.
void FieldBinder::setEditMask(const QString &field, const QString &editMask)
{
    for (Binding &b : m_bindings) {
        if (b.field.compare(field, Qt::CaseInsensitive) != 0)
            continue;
        auto *line = qobject_cast<QLineEdit *>(b.widget.data());
        if (!line)
            continue;
        const Field *f = m_dataset.findField(field);
        const QString mask = editMask.isEmpty() && f ? f->editMask() : editMask;
        m_filling = true;
        line->setInputMask(EditMask::toInputMask(mask));
        m_filling = false;
        show(b);
    }
}

// Returns true when the data set is already inserting or editing. It returns false when the data
// set is inactive, empty or read-only, or when edit() fails, in which case the failure is shown
// (an Abort silently).
bool FieldBinder::ensureEdit()
{
    if (!m_dataset.isActive())
        return false;
    if (m_dataset.state() != Dataset::State::Browse)
        return true;
    if (m_dataset.isEmpty() || m_dataset.isReadOnly())
        return false;
    try {
        m_dataset.edit();
        return true;
    } catch (const Abort &) {
    } catch (const DatabaseError &e) {
        m_dialogs.error(e.message());
    } catch (const std::exception &e) {
        m_dialogs.error(QString::fromUtf8(e.what()));
    }
    return false;
}

// When the data set cannot go into edit, the typed text is replaced by the field's value, so the
// editor never shows something that cannot be stored.
void FieldBinder::changed(QWidget *widget)
{
    if (m_filling)
        return;
    Binding *b = bindingOf(widget);
    if (!b)
        return;
    b->dirty = true;
    // Edit reads the row again; the typed text is kept because the binding is dirty.
    if (!ensureEdit()) {
        b->dirty = false;
        show(*b);
    }
}

// Arrows and check boxes store their value immediately instead of waiting for the editor to be
// left.
void FieldBinder::assignNow(QWidget *widget)
{
    if (m_filling)
        return;
    changed(widget);
    if (Binding *b = bindingOf(widget))
        commitOne(*b);
}

// Text and memo fields, and unknown fields, give the raw text, or an empty string for a masked
// edit with nothing typed. Other fields give null for nothing typed. Dates and times that do not
// parse, and numbers the system locale and then the C locale both reject, set *ok to false.
QVariant FieldBinder::editorValue(const Binding &b, bool *ok) const
{
    *ok = true;
    const Field *f = m_dataset.findField(b.field);
    switch (b.kind) {
    case Kind::Check:
        return qobject_cast<QCheckBox *>(b.widget.data())->isChecked();
    case Kind::Spin:
        return qobject_cast<QSpinBox *>(b.widget.data())->value();
    case Kind::Double:
        return qobject_cast<QDoubleSpinBox *>(b.widget.data())->value();
    case Kind::Memo:
        return qobject_cast<QPlainTextEdit *>(b.widget.data())->toPlainText();
    case Kind::Line:
        break;
    }
    auto *line = qobject_cast<QLineEdit *>(b.widget.data());
    const QString text = line->text();
    if (!f || f->kind() == FieldKind::Text || f->kind() == FieldKind::Memo)
        return !line->inputMask().isEmpty() && EditMask::nothingTyped(text) ? QString() : text;
    if (EditMask::nothingTyped(text))
        return QVariant();
    if (f->kind() == FieldKind::DateTime) {
        if (b.timeOfDay) {
            DateTime t;
            if (DateTime::parseHHMM(text.trimmed(), &t))
                return t.days();
        } else {
            const QDate d = QDate::fromString(text.trimmed(), b.dateFormat);
            if (d.isValid())
                return DateTime::fromDate(d).days();
        }
        *ok = false;
        return {};
    }
    const QString number = text.trimmed();
    bool parsed = false;
    const double v = QLocale::system().toDouble(number, &parsed);
    if (parsed)
        return v;
    const double c = QLocale::c().toDouble(number, &parsed);
    if (parsed)
        return c;
    *ok = false;
    return {};
}

// Returns true when there is nothing to do: not dirty, widget gone, or a commit already running.
// The m_committing guard stops re-entry through the signals that edit and setValue can raise.
// False means the value was kept as too long or was not stored.
bool FieldBinder::commitOne(Binding &b, bool typing)
{
    if (!b.dirty || !b.widget || m_committing)
        return true;
    m_committing = true;
    bool done = false;
    bool kept = false;
    try {
        if (ensureEdit()) {
            // A spin box's typed text becomes its value only when interpreted.
            if (auto *spin = qobject_cast<QAbstractSpinBox *>(b.widget.data()))
                spin->interpretText();
            bool ok = true;
            const QVariant value = editorValue(b, &ok);
            // Only line edits can set ok to false, so the cast cannot fail here.
            if (!ok)
                throw DatabaseError(QStringLiteral("'") + qobject_cast<QLineEdit *>(b.widget.data())->text()
                                    + QStringLiteral("' is not a valid value for the field '")
                                    + m_dataset.fieldByName(b.field).displayLabel() + QStringLiteral("'"));
            Field &field = m_dataset.fieldByName(b.field);
            if (field.tooLong(value.toString())) {
                // Neither cut nor dropped: the text stays in the editor, unsaved, and the row is
                // not posted until it is shortened.
                kept = true;
                if (!(typing && b.toldTooLong))
                    m_dialogs.error(field.tooLongMessage(value.toString()));
                b.toldTooLong = true;
            } else {
                b.toldTooLong = false;
                // In the same pass, the value is stored and show below writes it back in its
                // display form, so a typed number is reformatted the way the field shows it.
                b.dirty = false;
                field.setValue(value);
                done = true;
            }
        }
    } catch (const Abort &) {
    } catch (const DatabaseError &e) {
        m_dialogs.error(e.message());
    } catch (const std::exception &e) {
        m_dialogs.error(QString::fromUtf8(e.what()));
    }
    m_committing = false;
    // Kept text stays dirty and untouched in the editor. In every other failure the flag is
    // cleared and show puts the field's value back, replacing what was refused.
    if (kept)
        return false;
    b.dirty = false;
    show(b);
    return done;
}

// Every dirty binding is tried even after one fails; any failure makes the result false.
bool FieldBinder::commit()
{
    bool all = true;
    for (Binding &b : m_bindings)
        if (b.dirty && !commitOne(b))
            all = false;
    return all;
}

// Only clears the flags; the caller refreshes the editors.
void FieldBinder::discard()
{
    for (Binding &b : m_bindings) {
        b.dirty = false;
        b.toldTooLong = false;
    }
}

void FieldBinder::refresh()
{
    for (Binding &b : m_bindings)
        if (!b.dirty)
            show(b);
}

// In Insert there is a row to show even on an empty data set. With no row or an unknown field the
// value is null, so the check box is unchecked, the spin boxes show zero and the texts are empty.
void FieldBinder::show(Binding &b)
{
    if (!b.widget)
        return;
    const bool hasRow = m_dataset.isActive() && (m_dataset.state() == Dataset::State::Insert || !m_dataset.isEmpty());
    const Field *f = m_dataset.findField(b.field);
    QVariant value;
    if (hasRow && f)
        value = f->value();
    m_filling = true;
    switch (b.kind) {
    case Kind::Check:
        qobject_cast<QCheckBox *>(b.widget.data())->setChecked(value.toBool());
        break;
    case Kind::Spin:
        qobject_cast<QSpinBox *>(b.widget.data())->setValue(value.toInt());
        break;
    case Kind::Double:
        qobject_cast<QDoubleSpinBox *>(b.widget.data())->setValue(value.toDouble());
        break;
    case Kind::Memo: {
        auto *memo = qobject_cast<QPlainTextEdit *>(b.widget.data());
        // Comparing first avoids resetting the memo, and its cursor, when nothing changed.
        if (memo->toPlainText() != value.toString())
            memo->setPlainText(value.toString());
        break;
    }
    case Kind::Line: {
        auto *line = qobject_cast<QLineEdit *>(b.widget.data());
        QString text;
        if (!value.isNull() && f) {
            if (f->kind() == FieldKind::DateTime) {
                const DateTime dt(value.toDouble());
                text = b.timeOfDay ? dt.toHHMM() : dt.toQDate().toString(b.dateFormat);
            } else if (f->kind() == FieldKind::Text || f->kind() == FieldKind::Memo) {
                text = value.toString();
            } else {
                // Numbers and other kinds use the field's display text, the same form a grid
                // shows.
                text = f->displayText();
            }
        }
        if (line->text() != text)
            line->setText(text);
        break;
    }
    }
    m_filling = false;
}
