/*
 * Presents a Dataset as a flat table for Qt views: each model row is a record (recNo minus one)
 * and each column is a field index, chosen by setColumns or, when no names are given, every field.
 * reset rebuilds the column map and row count and runs again whenever the dataset emits rowsReset,
 * while rowChanged refreshes one row in place. Cells are read through valueAt and written through
 * setFieldValue. Read and edit failures reach the caller as readFailed and editFailed signals
 * rather than as exceptions.
 */
#include "database/DatasetModel.h"

#include "database/Dataset.h"
#include "database/DisplayFormat.h"
#include "database/FieldValue.h"

// When the dataset is destroyed, the model drops to zero rows, so data() answers nothing for any
// row.
DatasetModel::DatasetModel(Dataset *dataset, QObject *parent) : QAbstractTableModel(parent), m_dataset(dataset)
{
    // Unguarded: the dataset emits these inside its own calls, which get back what the slots
    // throw, as they get it from the dataset's event handlers.
    connect(dataset, &Dataset::rowsReset, this, &DatasetModel::reset);
    connect(dataset, &Dataset::rowChanged, this, [this](int row) {
        // A row outside the model, or a model with no columns, cannot form valid indexes for
        // dataChanged, so the whole model is rebuilt instead.
        if (row < 0 || row >= m_rowCount || m_columns.isEmpty()) {
            reset();
            return;
        }
        Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    });
    connect(dataset, &Dataset::currentRowChanged, this, [this](int) { Q_EMIT currentRowChanged(currentRow()); });
    connect(dataset, &Dataset::destroyed, this, [this] {
        beginResetModel();
        m_rowCount = 0;
        endResetModel();
    });
    reset();
}

void DatasetModel::setColumns(const QStringList &fieldNames)
{
    // reset drops names the dataset does not know. An empty list means every field.
    m_columnNames = fieldNames;
    reset();
}

int DatasetModel::fieldIndex(int column) const
{
    // Any column outside the map gives -1, which callers treat as no field.
    return column >= 0 && column < m_columns.size() ? m_columns.at(column) : -1;
}

void DatasetModel::reset()
{
    beginResetModel();
    m_columns.clear();
    m_rowCount = 0;
    if (m_dataset) {
        if (m_columnNames.isEmpty()) {
            for (int i = 0; i < m_dataset->fieldCount(); ++i)
                m_columns << i;
        } else {
            for (const QString &name : m_columnNames)
                if (const Field *f = m_dataset->findField(name))
                    m_columns << f->index();
        }
        if (m_dataset->isActive()) {
            try {
                m_dataset->recNo();  // reads the keys, so the count below is the rows shown
                // The row being inserted is shown as one extra row at the end. Example: 10 records
                // in Insert state give 11 rows, with current row 10.
                m_rowCount = m_dataset->recordCount() + (m_dataset->state() == Dataset::State::Insert ? 1 : 0);
            } catch (const DatabaseError &e) {
                // A failed read leaves an empty model and reports the message, and the reset is
                // still completed.
                m_rowCount = 0;
                Q_EMIT readFailed(e.message());
            } catch (const std::exception &e) {
                m_rowCount = 0;
                Q_EMIT readFailed(QString::fromUtf8(e.what()));
            }
        }
    }
    endResetModel();
    // Views lose their current index on a reset, so it is announced again.
    Q_EMIT currentRowChanged(currentRow());
}

int DatasetModel::currentRow() const
{
    if (!m_dataset || !m_dataset->isActive())
        return -1;
    if (m_dataset->state() == Dataset::State::Insert)
        return m_rowCount - 1;
    try {
        const int r = m_dataset->recNo();
        // recNo counts from 1; zero or less means no current row.
        return r > 0 ? r - 1 : -1;
    } catch (const std::exception &) {
        return -1;
    }
}

void DatasetModel::setCurrentRow(int row)
{
    if (!m_dataset || !m_dataset->isActive() || row == currentRow())
        return;
    try {
        m_dataset->setRecNo(row + 1);
    } catch (const Abort &) {
        Q_EMIT editFailed(QString());
    } catch (const DatabaseError &e) {
        // A row that cannot be read because the server is gone is that state, not a refusal.
        if (e.serverUnreachable())
            Q_EMIT readFailed(e.message());
        else
            Q_EMIT editFailed(e.message());
    } catch (const std::exception &e) {
        Q_EMIT editFailed(QString::fromUtf8(e.what()));
    }
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    if (!m_dataset || !index.isValid() || index.row() >= m_rowCount)
        return {};
    const int fi = fieldIndex(index.column());
    if (fi < 0)
        return {};
    const Field &f = m_dataset->field(fi);
    switch (role) {
    case Qt::DisplayRole: {
        // Bools show only a check box (CheckStateRole), with no text.
        if (f.kind() == FieldKind::Bool)
            return {};
        return DisplayFormat::format(m_dataset->valueAt(index.row(), fi), f.kind(), f.displayFormat());
    }
    case Qt::EditRole: {
        const QVariant v = m_dataset->valueAt(index.row(), fi);
        // A date-time is edited as its formatted text; other kinds give the raw value.
        if (f.kind() == FieldKind::DateTime)
            return DisplayFormat::format(v, f.kind(), f.displayFormat());
        return v;
    }
    case Qt::CheckStateRole:
        if (f.kind() != FieldKind::Bool)
            return {};
        return m_dataset->valueAt(index.row(), fi).toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        // Numbers are right-aligned, except DateTime, which counts as a numeric kind.
        if (FieldValue::isNumericKind(f.kind()) && f.kind() != FieldKind::DateTime)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case EditMaskRole:
        return f.editMask();
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    const int fi = fieldIndex(section);
    if (!m_dataset || fi < 0)
        return {};
    return m_dataset->field(fi).displayLabel();
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex &index) const
{
    if (!m_dataset || !index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int fi = fieldIndex(index.column());
    // A cell is editable only if the model allows edits, the dataset is neither read-only nor a
    // static copy, and the field is not read-only.
    if (fi < 0 || !m_editable || m_dataset->isReadOnly() || m_dataset->isStaticCopy())
        return fl;
    const Field &f = m_dataset->field(fi);
    if (f.isReadOnly())
        return fl;
    if (f.kind() == FieldKind::Bool)
        return fl | Qt::ItemIsUserCheckable;
    return fl | Qt::ItemIsEditable;
}

bool DatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_dataset || !index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    const int fi = fieldIndex(index.column());
    const Field &f = m_dataset->field(fi);
    QVariant v = value;
    if (role == Qt::CheckStateRole) {
        if (f.kind() != FieldKind::Bool)
            return false;
        // A check state becomes a bool: true only for Qt::Checked.
        v = value.toInt() == Qt::Checked;
    } else if (role != Qt::EditRole) {
        return false;
    }
    return setFieldValue(index.row(), fi, v);
}

bool DatasetModel::setFieldValue(int row, int fieldIndex, const QVariant &v)
{
    if (!m_dataset || fieldIndex < 0 || fieldIndex >= m_dataset->fieldCount())
        return false;
    Field &f = m_dataset->field(fieldIndex);
    // A row the dataset is already editing (a form's edit, a new row) takes the value and is
    // posted by its owner; any other row is edited, given the value and posted at once.
    const bool ownEdit = m_dataset->state() == Dataset::State::Browse;
    bool started = false;
    try {
        if (ownEdit) {
            // If the dataset cannot move to the row, nothing is edited.
            if (currentRow() != row && !m_dataset->setRecNo(row + 1))
                return false;
            m_dataset->edit();
            started = true;
        } else if (currentRow() != row) {
            // Ends the edit open on the other row before moving away from it.
            m_dataset->checkBrowseMode();
            if (!m_dataset->setRecNo(row + 1))
                return false;
            m_dataset->edit();
            started = true;
        }
        try {
            f.setValue(v);
        } catch (...) {
            // A refused value leaves nothing to post.
            if (started && !m_dataset->isModified())
                m_dataset->cancel();
            throw;
        }
        if (started)
            m_dataset->post();
        return true;
    } catch (const Abort &) {
        Q_EMIT editFailed(QString());
    } catch (const DatabaseError &e) {
        Q_EMIT editFailed(e.message());
    } catch (const std::exception &e) {
        Q_EMIT editFailed(QString::fromUtf8(e.what()));
    }
    // Every failure has been reported through editFailed before false is returned.
    return false;
}
