#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

class Dataset;
class Dialogs;
class QAbstractSpinBox;
class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QWidget;

// The data-aware fields of a form: editors bound to fields of one data set's current row. Each
// editor shows the field of the row the data set stands on and follows its moves, requeries and
// posts. The first change typed into an editor (a spin box's too) puts the row into edit; the
// value is handed to the field when the editor is left or hidden (text and number fields: a page
// or window change), at once (check boxes), and in any case before the row is posted or left,
// whoever posts or moves it (the data set asks, see Dataset::addPendingEdits), so a value typed
// and followed at once by a click on a navigator button is never lost. A value the field refuses
// is shown through `dialogs`, and the editor shows the field's value again. A text editor takes no
// more than its field holds: typing stops at the field's size and a paste too long is refused
// whole, each said in a tip that takes no key (FieldSizeLimit). A click into an empty masked
// input puts the cursor at its start (EmptyMaskCursor).
class FieldBinder : public QObject {
    Q_OBJECT
public:
    FieldBinder(Dataset &dataset, Dialogs &dialogs, QObject *parent = nullptr);
    ~FieldBinder() override;

    Dataset &dataset() const { return m_dataset; }

    // --- editors made for a field (parented to `parent`) ---
    // Text, a date (with the field's mask or the date format's), a time of day ("HH:MM"), or a
    // number typed as text.
    QLineEdit *lineEdit(const QString &field, QWidget *parent);
    // A whole number; the range of the field's kind unless given.
    QSpinBox *spinBox(const QString &field, QWidget *parent, int minimum = -32768, int maximum = 32767);
    // A number with the decimals of the field's display format (2 without one).
    QDoubleSpinBox *doubleSpinBox(const QString &field, QWidget *parent, int decimals = -1);
    QCheckBox *checkBox(const QString &field, const QString &caption, QWidget *parent);
    QPlainTextEdit *memo(const QString &field, QWidget *parent);

    // The editor of a field (the first one bound to it); null when none.
    QWidget *editor(const QString &field) const;
    // Makes the editor of a field read-only (or editable again).
    void setReadOnly(const QString &field, bool readOnly);
    // The edit mask of a field's line editor (empty: the field's own); the date fields take the
    // date format that fits the mask.
    void setEditMask(const QString &field, const QString &editMask);

    // Hands every changed value to its field (the row is put into edit first); false when a
    // value was refused (the message was shown).
    bool commit();
    // Forgets the changes typed and not yet handed over.
    void discard();
    // Shows the current row in every editor that holds no typed change.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Kind { Line, Spin, Double, Check, Memo };
    struct Binding {
        QString field;
        QPointer<QWidget> widget;
        Kind kind;
        bool dirty = false;
        QString dateFormat;  // a date field's display format; empty otherwise
        bool timeOfDay = false;
        bool toldTooLong = false;  // the text typed is too long for the field and that was said
    };

    Binding *bindingOf(QWidget *widget);
    void add(const QString &field, QWidget *widget, Kind kind);
    void show(Binding &b);
    void changed(QWidget *widget);
    // Hands one editor's value to its field; false when it was refused. `typing`: called at a key
    // (a memo), where a text that stays too long is told only once.
    bool commitOne(Binding &b, bool typing = false);
    bool ensureEdit();
    QVariant editorValue(const Binding &b, bool *ok) const;
    void assignNow(QWidget *widget);
    void trackTyping(QAbstractSpinBox *box);

    Dataset &m_dataset;
    Dialogs &m_dialogs;
    std::vector<Binding> m_bindings;
    bool m_filling = false;
    bool m_committing = false;
};
