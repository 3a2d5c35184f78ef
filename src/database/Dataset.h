#pragma once

#include "database/Abort.h"  // IWYU pragma: export (what takePendingEdits and the events throw)
#include "database/DatabaseError.h"
#include "database/Field.h"
#include "database/FieldDef.h"
#include "database/FilterExpr.h"
#include "database/SqlDialect.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A cursor over one table of a connection, with the behaviour the data-entry rules are written
// against: an order (a named index, or fields), a filter, First/Next/Prior/Last with Eof/Bof,
// Locate, bookmarks, Browse/Edit/Insert states with Post/Cancel/Delete and the Before/After
// events, calculated and lookup fields, and field metadata for the grids.
//
// Rows are identified by their key column ("Id"; the engine's row id for a table without one).
// The keys of the selected rows are read when a position is first needed (RecordCount, Next,
// MoveBy ...) and the rows themselves in pages; opening, First, Last, Locate and appending a row
// read no more than the rows they return, so a long log table is never loaded to append to it.
//
// Writing:
//  - Edit re-reads the current row from the database (another station may have changed it), so
//    the edit starts from the stored values. No lock is held while a person edits: SQLite has one
//    write lock per file, and a station must not keep the others from writing. The pessimistic
//    flag of the register and the station table therefore means exactly this re-read here.
//  - Post writes only the fields whose value the edit changed, in one UPDATE of that row (an
//    INSERT of the assigned fields for a new row, after which the row is read back with the
//    database's defaults and its new key, unless its table stores rows as assigned). A field
//    another station changed meanwhile survives.
//  - The UPDATE is a compare-and-set: it writes only while every field it writes, and every field
//    a written value is worked out from (setDerivedField), still holds what the edit started from,
//    as stored (null as null, a number exactly as it was read). When another writer changed one
//    meanwhile, nothing is written, the edit ends, the row is read again as it is stored now and
//    the post raises PostConflict with the table's conflict message (after onPostError has
//    been told, so that a rule can roll back what it wrote around the post; its Retry counts as
//    Fail, there being no edit left to try again, its Abort makes the refusal silent).
//  - A write that the database refuses goes to onPostError, which may fail (the error is raised),
//    abort (a silent Abort is raised) or retry. A write that finds its row gone is such an error.
//  - The dataset starts no transaction of its own; a caller that writes money and its ledger row
//    together wraps both posts in one transaction on the connection. Within a stretch of separate
//    writes (OpenWrites::Separate) a post or a delete that would join another routine's open
//    write is refused.
//
// Navigating, Locate, Requery and Close while editing follow the usual dataset rule: a modified
// row is posted first, an unmodified one cancelled (Close always cancels). Edit on an empty
// dataset starts a new row. First sets Bof, Last sets Eof; Next on the last row sets Eof and
// stays. After Delete the cursor stands on the row that followed (after the last row: on the new
// last row, with Eof set).
//
// Rows another station added appear at the next Requery/RefreshTable; a row another station
// deleted is stepped over by Next and Prior and drops out at the next Requery.
//
// Texts compare (filters, Locate) and sort without regard to case. The engine folds only the
// ASCII letters in filters and orders; Locate compares any letters without regard to case.
//
// The two "query" components are datasets too: a table with a base condition (setBaseFilter) and
// an order of fields (setIndexFieldNames).
struct TableDef;
class QSqlQuery;

class Dataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    enum class PostErrorAction { Fail, Abort, Retry };
    // PartialKey: text values match a leading part, and whole numbers their leading digits (12
    // finds 12, 120 and 12345).
    enum class LocateMode { Exact, PartialKey };
    // Seek on the leading fields of the current order:
    enum class SeekMode {
        LastBefore,  // the last row whose key lies strictly before the given one
        LastAtOrBefore,
        FirstAtOrAfter,
        FirstAfter,
    };

    // A row's identity: its key. Stays valid across requeries while the row exists.
    struct Bookmark {
        qint64 key = 0;
        bool valid = false;
        bool operator==(const Bookmark &) const = default;
    };

    // `table` is the table's name in the database. Without field definitions every column of the
    // table becomes a field when the dataset opens, its kind taken from the declared column type
    // (a column declared TEXT becomes a memo, without size).
    Dataset(QSqlDatabase db, const QString &table, QObject *parent = nullptr);
    ~Dataset() override;

    // --- set-up (while closed) ---
    // The fields in their order: data fields must be columns of the table; calculated and lookup
    // fields are added. Throws DatabaseError when the dataset is open.
    void setFieldDefs(const QList<FieldDef> &defs);
    void setFieldDefs(const std::vector<FieldDef> &defs);
    void setIndexDefs(const QList<IndexDef> &indexes);
    void setIndexDefs(const std::vector<IndexDef> &indexes);
    // Fields, named indexes and value ranges of a catalogue table (SchemaCatalogue::table()).
    // A field with a range refuses a whole number outside it when a value is assigned.
    void setTableDef(const TableDef &table);
    // A range of whole numbers for one field, checked when a value is assigned.
    void setFieldRange(const QString &field, int minValue, int maxValue);
    // The connection (after the data connections were closed and opened again).
    void setDatabase(QSqlDatabase db);
    // An open dataset in Browse state goes on reading through another connection to the same
    // database, keeping its rows, position, order and filter (a report's worker thread takes over
    // a cursor placed on the window thread and hands it back). Throws DatabaseError while a row
    // is being edited.
    void moveToConnection(QSqlDatabase db);

    QSqlDatabase database() const { return m_db; }
    const QString &tableName() const { return m_table; }
    // The component's Tag: the table's row in table Tables for change stamping (0 = none).
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // A field whose value the table's rules work out from other fields (a balance from its money
    // fields): a post that writes it also requires those fields to be unchanged since the edit
    // began. Sources may themselves be derived.
    void setDerivedField(const QString &field, const QStringList &sources);
    // The text of the PostConflict a refused post raises (default: a text naming the table and
    // the fields found changed).
    void setConflictMessage(const QString &message);
    // The engine's dialect (throws DatabaseError for an engine without one).
    const SqlDialect &dialect() const
    {
        if (!m_dialect)
            m_dialect = SqlDialect::forDatabase(m_db);
        return *m_dialect;
    }

    // --- options ---
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // A table whose rows no cursor erases (the member register, a ledger, a log): Delete is
    // refused with this text, raised as a DatabaseError, whoever asks (a navigator, a grid, a
    // routine). Empty (the default): rows may be deleted. A routine that must remove such rows
    // does it by statements of its own.
    const QString &deleteRefusal() const { return m_deleteRefusal; }
    void setDeleteRefusal(const QString &text) { m_deleteRefusal = text; }
    bool pessimisticLocking() const { return m_pessimistic; }
    void setPessimisticLocking(bool on) { m_pessimistic = on; }
    // A read-only copy of the selected rows taken when the dataset opens (or requeries): the
    // report copy. Navigation then never reads the database; sort orders still apply.
    bool isStaticCopy() const { return m_static; }
    void setStaticCopy(bool on);
    // A cursor that will visit every selected row (a report's, an export's): it reads the keys of
    // the selection as it opens (or requeries) and its rows by key from the first on, rather than
    // the first row on its own, which an engine may find only by sorting the whole selection.
    void setVisitsEveryRow(bool on) { m_visitsEveryRow = on; }
    // A table whose rows are stored exactly as assigned (no column defaults, nothing that changes
    // a row as it is written: the logbook, the event log) takes a new row as it was assigned,
    // with its new key, rather than reading it back.
    void setInsertsStoredAsAssigned(bool on) { m_insertsAsAssigned = on; }

    // --- open and close ---
    // Opens on the first row. Throws DatabaseError when the table or a field's column is missing.
    void open();
    void close();
    bool isActive() const { return m_state != State::Inactive; }
    void setActive(bool active) { active ? open() : close(); }
    State state() const { return m_state; }

    // --- order ---
    // A named index ("Date Order"), matched without regard to case; empty: by the key. Throws
    // DatabaseError for an unknown index name. While open, the rows are read again and the cursor
    // goes to the first row.
    void setIndexName(const QString &name);
    QString indexName() const { return m_indexName; }
    // An order of fields separated by ';' ("Surname;First"); replaces the named index. Empty:
    // back to the named index (or the key).
    void setIndexFieldNames(const QString &fields);
    QString indexFieldNames() const { return m_indexFieldNames; }
    // The fields the rows are ordered by now (without the key that breaks ties).
    QStringList orderFields() const;

    // --- filter ---
    // The filter text, parsed at once (FilterParser); throws FilterError and keeps the previous
    // filter when the text cannot be read. Applies while filtered() is on.
    void setFilterText(const QString &text);
    QString filterText() const { return m_filterText; }
    // A filter built in code; its field names are checked when set.
    void setFilter(const FilterExpr &filter);
    const FilterExpr &filter() const { return m_filter; }
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }
    // The query condition of a query component; always applies, together with the filter.
    void setBaseFilter(const FilterExpr &condition);
    const FilterExpr &baseFilter() const { return m_baseFilter; }
    // Changing the order, the filter or filtered() while open reads the rows again and goes to the
    // first row.

    // --- navigation ---
    void first();
    void last();
    void next();
    void prior();
    // Moves by `distance` rows (negative: backwards), stopping at either end; returns the rows moved.
    int moveBy(int distance);
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool isEmpty() const;
    int recordCount() const;
    // The position of the current row, from 1; -1 while inserting or when empty.
    int recNo() const;
    // Goes to the row at position `recNo` (from 1); false when there is no such row.
    bool setRecNo(int recNo);

    // Hands the rows from the current one to the last, in order, to `visit`, each readable through
    // the fields while `visit` runs (calculated and lookup fields filled). The rows are read in
    // batches, each by a short statement that is finished before `visit` runs: `visit` may use the
    // connection, and other stations can write between batches. The cursor does not move; a row
    // another station deleted meanwhile is stepped over. `visit` returns false to stop. Returns
    // the rows handed over. A long walk that only reads uses this instead of Next.
    int forEachRow(const std::function<bool()> &visit);

    // Goes to the first row (in the current order and filter) whose fields equal the values: field
    // names and text values without regard to case, numbers as numbers (1001 equals "1001" for a
    // number field), a null value matches null. Returns false and stays when none matches.
    bool locate(const QStringList &fields, const QVariantList &values, LocateMode mode = LocateMode::Exact);
    bool locate(const QString &field, const QVariant &value, LocateMode mode = LocateMode::Exact);
    // The distinct combinations of these fields' values over the rows the data set selects (its
    // filter included), as stored, read by a query of their own: the cursor does not move.
    QList<QVariantList> distinctValues(const QStringList &fields) const;
    // Seek on the leading fields of the current order (as many as values are given). Returns false
    // and stays when no row qualifies.
    bool seek(const QVariantList &keyValues, SeekMode mode);

    // --- bookmarks and refresh ---
    Bookmark bookmark() const;
    // True when the row is still among the selected rows.
    bool bookmarkValid(const Bookmark &bookmark);
    // Goes to the row; false (and stays) when it is gone.
    bool gotoBookmark(const Bookmark &bookmark);
    // Reads the selected rows again and goes to the first row.
    void requery();
    // Reads the rows again and returns to the same row; when that row is gone, to the row that
    // now follows its place in the order (or the last row, or none). A closed dataset is left
    // alone. Display updates are held back meanwhile; AfterScroll fires once.
    void refreshTable();

    // --- editing ---
    void edit();
    void insert();
    void append() { insert(); }  // rows take their place by the order; there is no physical position
    void post();
    void cancel();
    void deleteRecord();
    // Posts a modified row, cancels an unmodified one; nothing in Browse state.
    void checkBrowseMode();

    // --- typed values not yet handed over ---
    // An editor that can hold a typed value not yet given to its field (a form's field, a grid's
    // open cell) registers here. Before the row being edited is posted or left, every such editor
    // hands its value over (a spin box's half-typed number, a combo's choice), so a value typed and
    // followed by a click on a button that takes no focus is never lost. `commit` answers false
    // when a value was refused (the editor has said why): the post or move then does not go on.
    // The registration ends with `owner`.
    void addPendingEdits(QObject *owner, std::function<bool()> commit);
    // Has every registered editor hand its value over now (a navigator's action, a window that
    // closes); raises a silent Abort when one was refused.
    void takePendingEdits();
    // True in Edit/Insert when a field was assigned a changed value.
    bool isModified() const;

    // --- fields ---
    int fieldCount() const { return int(m_fields.size()); }
    Field &field(int index) const { return *m_fields.at(size_t(index)); }
    // Without regard to case; throws DatabaseError "Field 'X' not found" for an unknown name.
    Field &fieldByName(const QString &name) const;
    Field *findField(const QString &name) const;
    QList<FieldDef> fieldDefs() const;
    // The value of a field in another row, without moving the cursor (grids, reports). `row` counts
    // from 0 in the current order; calculated and lookup fields included.
    QVariant valueAt(int row, int fieldIndex);
    // The key of the row at `row` (from 0, in the current order), -1 when there is none; and the
    // rows of these keys in the current order (keys no longer selected are left out), without
    // moving the cursor: a grid keeps the rows a person selected across a reading again.
    qint64 keyAt(int row);
    QList<int> rowsOfKeys(const QList<qint64> &keys);

    // --- display updates ---
    // While disabled, the change signals below are held back; enabling emits one reset.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // --- events (one handler each; raise Abort to refuse silently) ---
    std::function<void(Dataset &)> beforeInsert;
    std::function<void(Dataset &)> afterInsert;
    std::function<void(Dataset &)> beforeEdit;
    std::function<void(Dataset &)> beforePost;
    std::function<void(Dataset &)> afterPost;
    std::function<void(Dataset &)> beforeDelete;
    std::function<void(Dataset &)> afterDelete;
    std::function<void(Dataset &)> afterScroll;
    // Fills the calculated fields of the row being read (assign them with Field::setValue).
    std::function<void(Dataset &)> onCalcFields;
    // A write the database refused: decide. The handler may cancel() before answering Abort.
    std::function<PostErrorAction(Dataset &, const DatabaseError &)> onPostError;

Q_SIGNALS:
    // For views (DatasetModel). The rows were read again, opened or closed.
    void rowsReset();
    // The values of one row changed (post, cancel, a field assigned while editing).
    void rowChanged(int row);
    // The current row moved to `row` (-1: none or not known yet).
    void currentRowChanged(int row);
    void stateChanged(Dataset::State state);

private:
    friend class Field;
    struct Row;
    struct Impl;
    struct OrderTerm;
    std::unique_ptr<Impl> d;

    // Field access (through Field).
    QVariant fieldValue(int index) const;
    QVariant fieldOldValue(int index) const;
    bool fieldModified(int index) const;
    void assignField(int index, const QVariant &value, TextFit fit);

    // Set-up.
    void ensureDialect();
    void createFields(const QList<FieldDef> &defs);
    void resolveColumns();
    void checkActive() const;
    void checkWritable() const;
    int dataFieldIndex(const QString &name, const char *purpose) const;
    void validateFilter(const FilterExpr &expr) const;
    FilterExpr parsedFilterText(const QString &text) const;

    // SQL.
    QString q(const QString &identifier) const;
    QString selectList() const;
    QString whereSql(QVariantList &binds, const QString &extra = {}) const;
    QString conditionSql(const FilterExpr &e, QVariantList &binds) const;
    std::vector<OrderTerm> orderTerms() const;
    QString orderSql(bool descending = false) const;
    QString beforeSql(const std::vector<OrderTerm> &terms, const QVariantList &values, bool orEqual,
                      QVariantList &binds) const;
    QVariantList orderValues(const Row &row, const std::vector<OrderTerm> &terms) const;
    // `stored`, when given, receives each field's value as the database gave it (before conversion).
    Row readRow(const QSqlQuery &query, QVector<QVariant> *stored = nullptr) const;
    std::vector<Row> selectRows(const QString &where, const QVariantList &binds, const QString &order, int limit) const;
    bool readRowByKey(qint64 key, Row *out, bool withinSelection) const;
    // The row as stored, with its values as the database gave them (for the compare-and-set).
    bool readStoredRow(qint64 key, Row *out, QVector<QVariant> *stored) const;
    int countRows(const QString &where, const QVariantList &binds) const;
    // "SELECT columns FROM the table [WHERE where] tail", bound and run; each row goes to `row`
    // until it returns false, and the statement is finished whatever happens (on SQLite one left
    // unfinished would hold the file's read lock). Throws DatabaseError naming the table when it
    // cannot be read.
    void readRows(const QString &columns, const QString &where, const QVariantList &binds, const QString &tail,
                  const std::function<bool(const QSqlQuery &)> &row) const;
    // Points `query` at a prepared statement of `sql` (one kept from an earlier read when one is
    // free) and runs it with the values `bind` gives it; throws DatabaseError naming the table.
    void runRead(QSqlQuery &query, const QString &sql, const std::function<void(QSqlQuery &)> &bind) const;

    // Cursor.
    void resetCursor();
    void loadStaticCopy();
    void loadKeys() const;
    void ensureKeys() const;
    int indexOfKey(qint64 key) const;
    bool fetchAt(int index, Row *out, bool forward) const;
    void makeCurrent(Row row, int pos);
    // Makes a row just found the current one, at its place among the selected keys when they are read.
    void placeOn(Row row);
    // "key IN (?, ...)" over the selected keys from `from` up to `to`, their values added to `binds`.
    QString keysCondition(int from, int to, QVariantList &binds) const;
    void clearCurrent();
    void computeCalculated(Row &row, bool swallowErrors) const;
    bool firstInternal();
    bool lastInternal();
    bool endInternal(bool last);
    bool stepInternal(int direction);
    bool seekRow(const QVariantList &values, size_t termCount, SeekMode mode, Row *out) const;
    bool seekOneTerm(const OrderTerm &term, const QVariant &value, SeekMode mode, Row *out) const;
    bool firstSelected(const QString &cond, const QVariantList &condBinds, bool descending, Row *out) const;
    bool locateRow(const QStringList &fields, const QVariantList &values, LocateMode mode, Row *out) const;
    bool goToRowAfter(const Row &row);
    void writeRow();
    // The fields an UPDATE of the edit compares: those it writes and what they are worked out from.
    std::vector<int> comparedFields() const;
    [[noreturn]] void refuseConflict(const std::vector<int> &compared);
    // Ends the edit and shows the row as it is stored now.
    void rereadAfterConflict();
    void updateCaches(const Row &row);

    // Notifications.
    void fireAfterScroll();
    void notifyReset();
    void notifyRowChanged();
    void notifyCurrentRow();
    void setState(State state);

    QSqlDatabase m_db;
    QString m_table;
    mutable std::unique_ptr<SqlDialect> m_dialect;
    std::vector<std::unique_ptr<Field>> m_fields;
    int m_tag = 0;
    bool m_readOnly = false;
    QString m_deleteRefusal;
    bool m_pessimistic = false;
    bool m_static = false;
    bool m_visitsEveryRow = false;
    bool m_insertsAsAssigned = false;
    State m_state = State::Inactive;
    QString m_indexName;
    QString m_indexFieldNames;
    QString m_filterText;
    FilterExpr m_filter;
    FilterExpr m_baseFilter;
    bool m_filtered = false;
    bool m_eof = true;
    bool m_bof = true;
    int m_disableCount = 0;
    struct PendingEdits {
        QPointer<QObject> owner;
        std::function<bool()> commit;
    };
    std::vector<PendingEdits> m_pendingEdits;
    bool m_takingEdits = false;
};
