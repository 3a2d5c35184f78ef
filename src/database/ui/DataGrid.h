#pragma once

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <functional>

class Dataset;
class DatasetModel;
class Dialogs;

// A grid over a data set: one column per field (or per chosen field) with the fields' display
// labels, formats and edit masks; the grid's current row is the data set's current row, both
// ways. A read-only grid takes no edits at all; an editable one edits through the data set's
// rules, and a refused value or post is shown through `dialogs`. Rows that cannot be read (the
// database is not there: a lost connection, a routine holding it) raise no box, which might wait
// inside a routine of the monitoring loop: the station says it on its status bar and in its
// logbook, the grid keeps what the data set still holds, and it reads again with the data set.
//
// When the data set reads its rows again (after a post, a payment, another station's change)
// the grid stays on the data set's row, and a grid that selects several rows keeps the rows the
// person selected (by their keys), as long as they are still there.
//
// The model may be attached later (attach()), so a grid on a page nobody opens reads nothing.
class DataGrid : public QTableView {
    Q_OBJECT
public:
    DataGrid(Dataset &dataset, Dialogs &dialogs, QWidget *parent = nullptr, bool attachNow = true);
    ~DataGrid() override;

    Dataset &dataset() const { return m_dataset; }
    // The selection colours every grid of the program shares: white text on navy, whether or not
    // the grid has the focus.
    static void useSelectionColours(QAbstractItemView *grid);
    // The model; attaches it first when it is not yet attached.
    DatasetModel *model();
    bool attached() const { return m_model != nullptr; }
    void attach();
    // Lets go of the model: the grid shows nothing and reads nothing, whatever the data set does,
    // until it is attached again (a grid on a window that is closed).
    void detach();

    // The fields shown, in this order (empty: every field).
    void setColumns(const QStringList &fieldNames);
    QStringList columns() const { return m_columns; }
    // The column showing a field (first match, without regard to case); -1 when none.
    int columnOf(const QString &fieldName) const;
    // Shows or hides every column of a field.
    void setFieldVisible(const QString &fieldName, bool visible);
    bool fieldVisible(const QString &fieldName) const;
    // Gives every column of a field this width in pixels.
    void setFieldWidth(const QString &fieldName, int width);

    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }

    // A cell's own colours (text, background), given whether it is selected; false keeps the
    // grid's colours. `row` is the data set's row (from 0).
    std::function<bool(int row, int column, bool selected, QColor &text, QColor &background)> cellColours;

    // A column title of the grid's own instead of the field's display label.
    void setTitle(const QString &fieldName, const QString &title);
    // A field shown but not edited in this grid.
    void setFieldReadOnly(const QString &fieldName);
    // The values a field is chosen from when edited in this grid.
    void setPickList(const QString &fieldName, const QStringList &values);
    QStringList pickList(const QString &fieldName) const { return m_pickLists.value(fieldName.toUpper()); }
    // A lookup field chosen from a list: each entry is the text shown and the key it stands for;
    // choosing one sets the lookup's key field. The entries are read each time the list opens.
    using LookupEntries = QList<QPair<QString, QVariant>>;
    void setLookupPickList(const QString &lookupField, std::function<LookupEntries()> entries);
    bool hasLookupPickList(const QString &fieldName) const { return m_lookupPicks.contains(fieldName.toUpper()); }
    LookupEntries lookupEntries(const QString &fieldName) const;

    // The field shown in a column.
    QString fieldAt(int column) const;

    // Hands the value typed or chosen in the cell being edited to the data set and closes the
    // cell's editor; false when the value was refused (the message was shown). The data set asks
    // for it before the row being edited is posted or left, the navigator before its actions.
    bool commitOpenEditor();

    // A text typed in a cell that is too long for its field: the message is shown (once for the
    // same text in the same editor) and the editor stays open with the text, so nothing typed is
    // cut or lost; Esc closes it as ever.
    void keepTooLongText(QWidget *editor, const QString &text, const QString &message);
    // The editor's text was taken: it closes as usual.
    void releaseEditor(QWidget *editor);

Q_SIGNALS:
    // A double click on a row.
    void rowDoubleClicked(int row);
    // A click on the title of a column, with its field's name.
    void titleClicked(const QString &fieldName);

protected:
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void syncFromDataset();
    void applyColumnWidths();
    bool selectsSeveralRows() const;
    void rememberSelection();
    void restoreSelection(const QList<qint64> &keys);

    Dataset &m_dataset;
    Dialogs &m_dialogs;
    DatasetModel *m_model = nullptr;
    QStringList m_columns;
    bool m_readOnly = false;
    bool m_syncing = false;
    // The keys of the rows selected (grids that select several rows), and whether the grid is
    // putting them back.
    QList<qint64> m_selectedKeys;
    bool m_restoring = false;
    // Hidden columns and widths by field name (upper case), kept across resets.
    QStringList m_hidden;
    QHash<QString, int> m_widths;
    QHash<QString, QString> m_titles;
    QStringList m_readOnlyFields;
    QHash<QString, QStringList> m_pickLists;
    QHash<QString, std::function<LookupEntries()>> m_lookupPicks;
    // The editor held open with a text too long for its field, and the text last told.
    QPointer<QWidget> m_keptEditor;
    QString m_keptText;
};
