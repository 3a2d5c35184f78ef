/*
 * A table view over a Dataset that makes its model only on demand (attach, detach). Column titles,
 * widths, hidden and read-only fields and pick lists are kept by upper-cased field name, so they
 * outlive a detach and apply to whatever model is made later. The delegate paints rows in colours
 * from the cellColours callback and makes the editors: combo boxes for pick lists, masked and
 * size-limited line edits otherwise. The view and the dataset follow each other's current row,
 * guarded by m_syncing. In a multi-row selection mode the selected rows are remembered by dataset
 * key, so a model reset can select them again.
 */
#include "database/ui/DataGrid.h"

#include "database/Dataset.h"
#include "database/DatasetModel.h"
#include "database/EditMask.h"
#include "database/ui/EmptyMaskCursor.h"
#include "database/ui/FieldSizeLimit.h"
#include "platform/Dialogs.h"
#include "platform/GuardedConnect.h"

#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <algorithm>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

namespace {

// Cells in the row's own colours, and editors that follow the fields' edit masks.
class DataGridDelegate final : public QStyledItemDelegate {
public:
    // The grid is also the delegate's QObject parent, so the delegate goes with it.
    explicit DataGridDelegate(DataGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // A lookup field with a lookup pick list gets a combo of its entries, a field with a plain
    // pick list a combo of its values, and anything else the default editor; a line edit also gets
    // the column's edit mask, the field's size limit and EmptyMaskCursor.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString field = m_grid->fieldAt(index.column());
        if (m_grid->hasLookupPickList(field)) {
            auto *box = new QComboBox(parent);
            // Each entry's text is shown and its key kept as the item's data, which setModelData
            // writes to the lookup's key field.
            for (const auto &[text, key] : m_grid->lookupEntries(field))
                box->addItem(text, key);
            return box;
        }
        const QStringList picks = m_grid->pickList(field);
        if (!picks.isEmpty()) {
            auto *box = new QComboBox(parent);
            box->addItems(picks);
            return box;
        }
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            // The mask comes through the model's EditMaskRole and is turned into a QLineEdit input
            // mask by EditMask::toInputMask.
            const QString mask = index.data(DatasetModel::EditMaskRole).toString();
            if (!mask.isEmpty())
                line->setInputMask(EditMask::toInputMask(mask));
            if (const Field *f = m_grid->dataset().findField(field))
                FieldSizeLimit::apply(line, *f);
            EmptyMaskCursor::apply(line);
        }
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *box = qobject_cast<QComboBox *>(editor);
        if (box && m_grid->hasLookupPickList(m_grid->fieldAt(index.column()))) {
            // The item whose text equals the cell's edit text is chosen; no match gives index -1,
            // a combo with nothing chosen.
            box->setCurrentIndex(box->findText(index.data(Qt::EditRole).toString()));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    // A lookup's choice sets the lookup's key field of the row. A text longer than its field
    // stays in the editor.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        auto *box = qobject_cast<QComboBox *>(editor);
        const QString field = m_grid->fieldAt(index.column());
        // A too-long text goes to keepTooLongText and nothing is written, so the editor stays open
        // with it; any other text first releases the editor from that hold.
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            const Field *f = m_grid->dataset().findField(field);
            if (f && f->tooLong(line->text())) {
                m_grid->keepTooLongText(editor, line->text(), f->tooLongMessage(line->text()));
                return;
            }
            m_grid->releaseEditor(editor);
        }
        // The lookup field itself is not written: the chosen item's key goes to the lookup's
        // source field, and nothing is written when no item is chosen or either field is missing.
        if (box && m_grid->hasLookupPickList(field)) {
            Dataset &ds = m_grid->dataset();
            const Field *lookup = ds.findField(field);
            const Field *key = lookup ? ds.findField(lookup->def().lookup.sourceField) : nullptr;
            if (key && box->currentIndex() >= 0)
                m_grid->model()->setFieldValue(index.row(), key->index(), box->currentData());
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QColor text;
        QColor background;
        const bool selected = option.state & QStyle::State_Selected;
        // When cellColours returns true, the selected state is dropped from the option so the
        // style paints no highlight over the given colours, and the background is filled by hand
        // first; the callback is told whether the row is selected, so it decides the selected
        // colours too.
        if (m_grid->cellColours && m_grid->cellColours(index.row(), index.column(), selected, text, background)) {
            QStyleOptionViewItem own(option);
            initStyleOption(&own, index);
            own.state &= ~QStyle::State_Selected;
            own.backgroundBrush = background;
            own.palette.setColor(QPalette::Text, text);
            own.palette.setColor(QPalette::WindowText, text);
            painter->fillRect(option.rect, background);
            QStyledItemDelegate::paint(painter, own, index);
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

private:
    DataGrid *m_grid;
};

// The data set's model with the grid's own column titles and read-only fields.
class TitledModel final : public DatasetModel {
public:
    // The titles and read-only list are references to the grid's own members, so later setTitle
    // and setFieldReadOnly calls reach a model already made.
    TitledModel(Dataset *dataset, const QHash<QString, QString> &titles, const QStringList &readOnly,
                const DataGrid *grid, QObject *parent)
        : DatasetModel(dataset, parent), m_titles(titles), m_readOnly(readOnly), m_grid(grid)
    {
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags fl = DatasetModel::flags(index);
        const int fi = fieldIndex(index.column());
        // A lookup with a pick list is edited through its key field.
        if (fi >= 0 && dataset() && m_grid->hasLookupPickList(dataset()->field(fi).name()) && isEditable()
            && !dataset()->isReadOnly())
            fl |= Qt::ItemIsEditable;
        if (fi >= 0 && dataset() && m_readOnly.contains(dataset()->field(fi).name().toUpper()))
            fl &= ~(Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
        return fl;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && dataset()) {
            const int fi = fieldIndex(section);
            if (fi >= 0) {
                const QString key = dataset()->field(fi).name().toUpper();
                // Titles are matched by upper-cased field name; a field without one keeps the
                // model's own header.
                if (m_titles.contains(key))
                    return m_titles.value(key);
            }
        }
        return DatasetModel::headerData(section, orientation, role);
    }

private:
    const QHash<QString, QString> &m_titles;
    const QStringList &m_readOnly;
    const DataGrid *m_grid;
};

}  // namespace

// Both the active and the inactive groups get the navy highlight with white text, so a selected
// row looks the same when the grid loses focus.
void DataGrid::useSelectionColours(QAbstractItemView *grid)
{
    QPalette p = grid->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, QColor(0, 0, 0x80));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    grid->setPalette(p);
}

// With attachNow false no model is made until attach() or model(), so columns and other settings
// can be given first.
DataGrid::DataGrid(Dataset &dataset, Dialogs &dialogs, QWidget *parent, bool attachNow)
    : QTableView(parent), m_dataset(dataset), m_dialogs(dialogs)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(false);
    useSelectionColours(this);
    setItemDelegate(new DataGridDelegate(this));
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setVisible(false);
    setWordWrap(false);
    // Hands the dataset commitOpenEditor, which pushes an open editor's text into the model and
    // answers false while a too-long text keeps the editor open or the model refused the edit.
    dataset.addPendingEdits(this, [this] { return commitOpenEditor(); });
    // A click on a title emits titleClicked with that column's field name; a section without a
    // field emits nothing.
    connectGuarded(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        const QString field = fieldAt(section);
        if (!field.isEmpty())
            Q_EMIT titleClicked(field);
    });
    connectGuarded(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            Q_EMIT rowDoubleClicked(index.row());
    });
    if (attachNow)
        attach();
}

DataGrid::~DataGrid() = default;

// Attaches on demand, so the model returned is never null.
DatasetModel *DataGrid::model()
{
    attach();
    return m_model;
}

// The view does not delete the selection model it made for this model, so it is deleted here once
// setModel(nullptr) has let go of both, and before the model it belongs to.
void DataGrid::detach()
{
    if (!m_model)
        return;
    QItemSelectionModel *selection = selectionModel();
    QTableView::setModel(nullptr);
    delete selection;
    delete m_model;
    m_model = nullptr;
}

void DataGrid::attach()
{
    if (m_model)
        return;
    // The model is a child of the grid and reads m_titles and m_readOnlyFields by reference.
    m_model = new TitledModel(&m_dataset, m_titles, m_readOnlyFields, this, this);
    m_model->setEditable(!m_readOnly);
    if (!m_columns.isEmpty())
        m_model->setColumns(m_columns);
    // The view makes a selection model for each model it is given; the one it had goes.
    QItemSelectionModel *emptySelection = selectionModel();
    QTableView::setModel(m_model);
    delete emptySelection;
    // Keys remembered under a former model are dropped; the next selectionChanged fills them anew.
    m_selectedKeys.clear();
    connectGuarded(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // The reset cleared the selection without a word: the rows the person had selected are
        // selected again once the grid is back on the data set's row.
        const QList<qint64> kept = m_selectedKeys;
        applyColumnWidths();
        syncFromDataset();
        restoreSelection(kept);
    });
    // A move of the dataset's current row moves the grid's current index.
    connectGuarded(m_model, &DatasetModel::currentRowChanged, this, [this](int) { syncFromDataset(); });
    connectGuarded(m_model, &DatasetModel::editFailed, this, [this](const QString &message) {
        if (!message.isEmpty())
            m_dialogs.error(message);
    });
    // A row chosen in the view moves the dataset, except while syncFromDataset sets the index
    // itself, which would otherwise write the row back.
    connectGuarded(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (current.isValid() && !m_syncing)
            m_model->setCurrentRow(current.row());
    });
    // Selections made by restoreSelection are not remembered as they happen; restoreSelection
    // remembers once it is done.
    connectGuarded(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_restoring)
            rememberSelection();
    });
    applyColumnWidths();
    syncFromDataset();
}

// Answers true when no editor is open. commitData runs the delegate's setModelData; if that kept a
// too-long text, the editor stays open and false is returned, otherwise the editor is closed and
// the answer is whether the model raised no editFailed meanwhile. The QPointer is checked again
// because the editor can be deleted during commitData.
bool DataGrid::commitOpenEditor()
{
    if (!m_model || state() != QAbstractItemView::EditingState)
        return true;
    const QPointer<QWidget> editor = indexWidget(currentIndex());
    if (!editor)
        return true;
    bool refused = false;
    // The connection lives only across commitData, so only a refusal of this commit sets refused.
    const QMetaObject::Connection watch =
        connectGuarded(m_model, &DatasetModel::editFailed, this, [&refused] { refused = true; });
    // A post or a move asked for: a text too long is told again, even the same one.
    m_keptText.clear();
    commitData(editor);
    disconnect(watch);
    if (editor && editor == m_keptEditor)
        return false;
    if (editor)
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    return !refused;
}

// The message is shown once per editor and text: committing the same text again from the same
// editor is silent, while a changed text or another editor is told again.
void DataGrid::keepTooLongText(QWidget *editor, const QString &text, const QString &message)
{
    const bool told = editor == m_keptEditor && text == m_keptText;
    m_keptEditor = editor;
    m_keptText = text;
    if (!told)
        m_dialogs.error(message);
}

void DataGrid::releaseEditor(QWidget *editor)
{
    if (editor == m_keptEditor) {
        m_keptEditor.clear();
        m_keptText.clear();
    }
}

// A kept editor ignores every hint but RevertModelCache, which releases it and lets it close
// without writing its text.
void DataGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editor && editor == m_keptEditor) {
        if (hint != QAbstractItemDelegate::RevertModelCache)
            return;  // kept open with its text until it is shortened, or Esc
        releaseEditor(editor);
    }
    QTableView::closeEditor(editor, hint);
}

void DataGrid::setColumns(const QStringList &fieldNames)
{
    // Kept for a model made later as well as given to the current one.
    m_columns = fieldNames;
    if (m_model)
        m_model->setColumns(fieldNames);
}

QString DataGrid::fieldAt(int column) const
{
    // Before attach the column is read from m_columns; after, through the model's column-to-field
    // map, empty for a column without a field.
    if (!m_model)
        return column >= 0 && column < m_columns.size() ? m_columns.at(column) : QString();
    const int fi = m_model->fieldIndex(column);
    return fi < 0 ? QString() : m_dataset.field(fi).name();
}

// Case-insensitive; -1 while no model is made or no column shows the field.
int DataGrid::columnOf(const QString &fieldName) const
{
    if (!m_model)
        return -1;
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (fieldAt(c).compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

void DataGrid::setFieldVisible(const QString &fieldName, bool visible)
{
    const QString key = fieldName.toUpper();
    // removeAll first keeps a name listed at most once, however often it is hidden.
    m_hidden.removeAll(key);
    if (!visible)
        m_hidden << key;
    applyColumnWidths();
}

bool DataGrid::fieldVisible(const QString &fieldName) const
{
    return !m_hidden.contains(fieldName.toUpper());
}

void DataGrid::setFieldWidth(const QString &fieldName, int width)
{
    m_widths.insert(fieldName.toUpper(), width);
    applyColumnWidths();
}

void DataGrid::setTitle(const QString &fieldName, const QString &title)
{
    m_titles.insert(fieldName.toUpper(), title);
    if (m_model) {
        // Every column's header is reported changed, and widths are recomputed since an automatic
        // width depends on its title.
        Q_EMIT m_model->headerDataChanged(Qt::Horizontal, 0, std::max(0, m_model->columnCount() - 1));
        applyColumnWidths();
    }
}

void DataGrid::setFieldReadOnly(const QString &fieldName)
{
    // Read by TitledModel::flags on each query, so it applies to an attached model too; nothing
    // here removes a name.
    m_readOnlyFields << fieldName.toUpper();
}

void DataGrid::setPickList(const QString &fieldName, const QStringList &values)
{
    m_pickLists.insert(fieldName.toUpper(), values);
}

void DataGrid::setLookupPickList(const QString &lookupField, std::function<LookupEntries()> entries)
{
    // The callback runs each time an editor is made, so its entries reflect the data at that
    // moment.
    m_lookupPicks.insert(lookupField.toUpper(), std::move(entries));
}

DataGrid::LookupEntries DataGrid::lookupEntries(const QString &fieldName) const
{
    const auto entries = m_lookupPicks.value(fieldName.toUpper());
    // A field without a registered callback gives no entries.
    return entries ? entries() : LookupEntries();
}

void DataGrid::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    // An editable grid starts editing on a double-click, the platform's edit key or any typed key.
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                   | QAbstractItemView::AnyKeyPressed);
    if (m_model)
        m_model->setEditable(!readOnly);
}

// An explicit width wins. A date-time column fits its title or a sample time or date-time text,
// plus 16 pixels; other kinds are sized in average characters plus 12 pixels, never narrower than
// the title plus 16. E.g. a Text field of size 60 is clamped to 40 characters, one of size 2 to 4.
void DataGrid::applyColumnWidths()
{
    if (!m_model)
        return;
    const QFontMetrics metrics = fontMetrics();
    const int charWidth = metrics.averageCharWidth();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const int fi = m_model->fieldIndex(c);
        if (fi < 0)
            continue;
        const Field &f = m_dataset.field(fi);
        const QString key = f.name().toUpper();
        // Hiding applies to every column with a field, also those with an explicit width.
        setColumnHidden(c, m_hidden.contains(key));
        if (m_widths.contains(key)) {
            setColumnWidth(c, m_widths.value(key));
            continue;
        }
        if (f.kind() == FieldKind::DateTime) {
            const QString sample = f.displayFormat() == QLatin1String("t") ? QStringLiteral("00:00")
                                                                           : QStringLiteral("00/00/0000 00:00:00");
            setColumnWidth(c, std::max(metrics.horizontalAdvance(m_model->headerData(c, Qt::Horizontal).toString()),
                                       metrics.horizontalAdvance(sample))
                                  + 16);
            continue;
        }
        int chars = 10;
        switch (f.kind()) {
        case FieldKind::Text:
            chars = std::clamp(f.size(), 4, 40);
            break;
        case FieldKind::Memo:
            chars = 40;
            break;
        case FieldKind::Bool:
            chars = 5;
            break;
        case FieldKind::DateTime:
            chars = f.displayFormat() == QLatin1String("t") ? 6 : 20;
            break;
        case FieldKind::Double:
            chars = 10;
            break;
        default:
            chars = 7;
            break;
        }
        const int title = metrics.horizontalAdvance(m_model->headerData(c, Qt::Horizontal).toString()) + 16;
        setColumnWidth(c, std::max(title, chars * charWidth + 12));
    }
}

// Moves the view's current index to the dataset's current row, keeping its column, and scrolls it
// into view; a row out of range leaves the view as it is.
void DataGrid::syncFromDataset()
{
    if (!m_model || m_syncing)
        return;
    const int row = m_model->currentRow();
    if (row < 0 || row >= m_model->rowCount())
        return;
    // While set, the selection model's currentRowChanged does not write the row back to the
    // dataset, and a nested call returns at once.
    m_syncing = true;
    const QModelIndex current = currentIndex();
    if (!current.isValid() || current.row() != row) {
        const int column = current.isValid() ? current.column() : 0;
        setCurrentIndex(m_model->index(row, column));
    }
    scrollTo(m_model->index(row, currentIndex().column()));
    m_syncing = false;
}

bool DataGrid::selectsSeveralRows() const
{
    return selectionMode() == QAbstractItemView::ExtendedSelection
           || selectionMode() == QAbstractItemView::MultiSelection;
}

void DataGrid::rememberSelection()
{
    // Only in the multi-row modes; rows whose key is negative are left out.
    if (!m_model || !selectsSeveralRows())
        return;
    m_selectedKeys.clear();
    for (const QModelIndex &row : selectionModel()->selectedRows())
        if (const qint64 key = m_dataset.keyAt(row.row()); key >= 0)
            m_selectedKeys << key;
}

// Rows found by key are selected across all their columns, wherever the reset has put them; an
// empty key list clears the selection.
void DataGrid::restoreSelection(const QList<qint64> &keys)
{
    if (!m_model || !selectsSeveralRows())
        return;
    QItemSelection rows;
    if (!keys.isEmpty()) {
        const QList<int> found = m_dataset.rowsOfKeys(keys);
        if (found.isEmpty()) {
            // None of them is shown any more (another member's rows): the current row is selected.
            rememberSelection();
            return;
        }
        const int lastColumn = std::max(0, m_model->columnCount() - 1);
        for (const int row : found)
            rows.select(m_model->index(row, 0), m_model->index(row, lastColumn));
    }
    m_restoring = true;
    selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    m_restoring = false;
    // Reads back what is now selected, so keys no longer found drop out of the memory.
    rememberSelection();
}
