#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

class Dataset;

// A table model over a Dataset for QTableView: one column per field (or per chosen field), the
// display labels as headings, values in their display formats, yes/no fields as check boxes.
// Editing goes through the dataset (move to the row, Edit, assign, Post), so every rule of the
// table applies; a refused value or post is reported through editFailed and the row is left as
// the dataset left it; rows that cannot be read are reported through readFailed. The model follows the dataset's current row and its requeries.
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DatasetModel(Dataset *dataset, QObject *parent = nullptr);

    Dataset *dataset() const { return m_dataset; }
    // The fields shown, by name, in this order; empty: every field.
    void setColumns(const QStringList &fieldNames);
    // The dataset field shown in a column.
    int fieldIndex(int column) const;
    // The row of the dataset's current row (-1 when none or inserting).
    int currentRow() const;
    // Moves the dataset to a row (a view's selection).
    void setCurrentRow(int row);
    // Switches editing through the model on or off (default on, unless the dataset is read-only).
    void setEditable(bool editable) { m_editable = editable; }
    bool isEditable() const { return m_editable; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Gives one field of a row a value as an edit in the grid does: a row the dataset is already
    // editing takes it (its owner posts), any other row is edited and posted at once. A refused
    // value or post is announced through editFailed.
    bool setFieldValue(int row, int fieldIndex, const QVariant &value);

    // The role under which data() gives the field's edit mask, for an item delegate.
    static constexpr int EditMaskRole = Qt::UserRole + 1;

Q_SIGNALS:
    // A value or a post was refused (the message of the error; empty for a silent abort).
    void editFailed(const QString &message);
    // The rows could not be read (again): the database is not there just now. Nothing was
    // refused; the model shows what the data set still holds.
    void readFailed(const QString &message);
    // The dataset's current row moved.
    void currentRowChanged(int row);

private:
    void reset();

    QPointer<Dataset> m_dataset;
    QList<int> m_columns;
    QStringList m_columnNames;
    int m_rowCount = 0;
    bool m_editable = true;
};
