#pragma once

#include <QPlainTextEdit>
#include <QString>

class Field;
class QLineEdit;
class QMimeData;

// A text editor held to its field's size as the person types: a key that would make the text
// longer than the field is not taken, and a paste (or a drop) that would is refused whole, nothing
// of it cut in. Either is said in a tip beside the editor, which takes no key: what she types next
// goes on into the same editor, never into a message box or the next field.
namespace FieldSizeLimit {

// What the tip says: the field by its label, its size, and the length the text would have had.
QString message(const QString &label, int size, int wanted);
// Shows the tip beside the editor.
void tell(QWidget *editor, const QString &label, int size, int wanted);
// Holds a line editor to a text field's size (other fields are left as they are; while the editor
// has an edit mask, the mask sets its length).
void apply(QLineEdit *edit, const Field &field);

}  // namespace FieldSizeLimit

// A memo editor held to a text field's size the same way (a memo field has no size: no limit).
class SizedPlainTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit SizedPlainTextEdit(QWidget *parent = nullptr);

    void setLimit(const Field &field);
    int limit() const { return m_size; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // Whether `added` characters in place of the selection still fit; told when not.
    bool fits(qsizetype added);

    QString m_label;
    int m_size = 0;  // 0: no limit
};
