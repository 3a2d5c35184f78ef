/*
 * Holds text editors to their text field's size. A line editor gets a validator that refuses any
 * input longer than the field, so the editor drops the key or paste that made it; the memo editor
 * checks each typed character and each paste against the length it would leave. A refusal in
 * either editor is reported through tell as a tooltip. Only text fields with a size above 0 are
 * limited.
 */
#include "database/ui/FieldSizeLimit.h"

#include "database/Field.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTextCursor>
#include <QToolTip>
#include <QValidator>

namespace {

// Refuses a text longer than the size: Qt's line editor then takes back the key or the paste
// that made it, whole.
class SizeValidator final : public QValidator {
public:
    SizeValidator(QLineEdit *edit, QString label, int size)
        : QValidator(edit), m_edit(edit), m_label(std::move(label)), m_size(size)
    {
    }
    // With size 5, "abcde" is accepted, while "abcdef" is refused and reported with wanted 6.
    // While a mask is set, every input is accepted.
    State validate(QString &input, int &) const override
    {
        // A mask given later sets the length itself.
        if (input.size() <= m_size || (m_edit && !m_edit->inputMask().isEmpty()))
            return Acceptable;
        FieldSizeLimit::tell(m_edit, m_label, m_size, int(input.size()));
        return Invalid;
    }

private:
    // A guarded pointer, so validate can check that the editor still exists before reading its
    // mask.
    QPointer<QLineEdit> m_edit;
    QString m_label;
    int m_size;
};

bool limited(const Field &field)
{
    return field.kind() == FieldKind::Text && field.size() > 0;
}

}  // namespace

namespace FieldSizeLimit {

QString message(const QString &label, int size, int wanted)
{
    return QStringLiteral("The field '%1' holds at most %2 characters: the text would have had %3, so that was "
                          "not taken.")
        .arg(label)
        .arg(size)
        .arg(wanted);
}

void tell(QWidget *editor, const QString &label, int size, int wanted)
{
    if (!editor)
        return;
    // The tip sits at the editor's bottom-left corner, mapped to screen coordinates, and is tied
    // to the editor.
    QToolTip::showText(editor->mapToGlobal(QPoint(0, editor->height())), message(label, size, wanted), editor);
}

void apply(QLineEdit *edit, const Field &field)
{
    if (!edit || !limited(field))
        return;
    // The validator is parented to the editor, so it is destroyed with it.
    edit->setValidator(new SizeValidator(edit, field.displayLabel(), field.size()));
}

}  // namespace FieldSizeLimit

SizedPlainTextEdit::SizedPlainTextEdit(QWidget *parent) : QPlainTextEdit(parent) {}

void SizedPlainTextEdit::setLimit(const Field &field)
{
    m_label = field.displayLabel();
    // A size of 0 marks a field that is not limited, such as a non-text field or one with no size.
    m_size = limited(field) ? field.size() : 0;
}

bool SizedPlainTextEdit::fits(qsizetype added)
{
    if (m_size <= 0)
        return true;
    const QTextCursor cursor = textCursor();
    // With 10 characters, a selection of 3 and 2 added, wanted is 9. A negative count adds
    // nothing.
    const qsizetype wanted = toPlainText().size() - (cursor.selectionEnd() - cursor.selectionStart())
                             + std::max<qsizetype>(added, 0);
    if (wanted <= m_size)
        return true;
    FieldSizeLimit::tell(this, m_label, m_size, int(wanted));
    return false;
}

void SizedPlainTextEdit::keyPressEvent(QKeyEvent *event)
{
    // A key that types a character (Enter and Tab too); editing and shortcut keys pass.
    const QString typed = event->text();
    // Enter arrives as "\r". Keys held with Ctrl, Alt or Meta are treated as shortcuts and passed
    // on.
    const bool types = !typed.isEmpty() && !isReadOnly()
                       && (typed.at(0).isPrint() || typed == QLatin1String("\r") || typed == QLatin1String("\t"))
                       && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (types && !fits(typed.size())) {
        // Accepting the event swallows the key, so it reaches neither the editor nor its parent.
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void SizedPlainTextEdit::insertFromMimeData(const QMimeData *source)
{
    // Only text is measured; other data goes straight to the base class.
    if (source && source->hasText() && !fits(source->text().size()))
        return;
    QPlainTextEdit::insertFromMimeData(source);
}
