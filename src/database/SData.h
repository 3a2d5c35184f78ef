#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "database/DatabaseError.h"
#include "database/DatabaseLocation.h"
#include "database/Dataset.h"
#include "platform/Hook.h"

class BusyIndicator;
class ChangeNotices;
class ConnectionRecovery;
class ServerDeadline;
class StatementCache;
class Station;

// The start or a reconnection of a station set up as master found the master role held by
// another station's connection (PostgreSQL). The message names that station.
class MasterRefused : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The club database the start found holds no club: an empty file (what a failed restore or copy
// leaves), or one without the club's tables or without its Setup row. The message names the file
// and what to do; nothing is written to it.
class NoClubInDatabase : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A club or station database that opened again but takes no writes (a file or folder that went
// read-only, a disk remounted read-only, a server that only reads): the station lives without it
// as without a lost one, and opens its connections again once it can write.
class DatabaseNotWritable : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The data module: owns the two working database connections of the station (the club database
// Courts.db and the station database Status.db in the data folder), the slot for an archive
// database, and every table component of the program. Forms and routines reach the data only
// through it.
//
// One SData per station. Its components are created with the module and stay closed until
// FormCreate (or OpenDataConnections) opens them; opening and closing always walk them in the
// catalogue order below.
class SData {
public:
    // Every component of the module, in the fixed order of opening and closing.
    enum class Component {
        ClublistTable,
        TempClubListTable,
        ReportADOTable,
        DeletedTable,
        CategoryTable,
        TempCategoryTable,
        LightsAccountTable,
        PlayerLightsAccountTable,
        SubsAccountTable,
        PayTypeTable,
        UsageTable,
        PlayerUsageTable,
        UsageQuery,
        BookFileTable,
        BookingQuery,
        BookTimeTable,
        EventTable,
        PlayerEventTable,
        LogBookTable,
        CardErrTable,
        DownTimeTable,
        InternetLogTable,
        PlayerInternetLogTable,
        InternetTypeTable,
        SetupTable,
        ShutdownTable,
        CourtsTable,
        PeriodsTable,
        TimersTable,
        InputsTable,
        OutputsTable,
        KeyPadsTable,
        RS232Table,
        CardSetTable,
        OperatorTable,
        OutputTypeTable,
        InputTypeTable,
        KeyPadTypeTable,
        TablesTable,
        ReportTable,
        ReportFieldTable,
        ReportCriteriaTable,
        DatabaseFieldTable,
        EMailTable,
        GeneralEMailTable,
        StatusTable,
        Count
    };
    static constexpr int kComponentCount = int(Component::Count);

    // Why a cursor refuses to delete a row (Dataset::deleteRefusal): a member is marked deleted
    // and later moved to table Deleted by the removal of deleted members; the ledgers, the logs
    // and the removed members are the club's record.
    static const QString kMemberNeverDeleted;
    static const QString kRecordNeverDeleted;  // %1: the table

    enum class Connection { Club, Status };

    // What the catalogue says about one component.
    struct ComponentInfo {
        Component id;
        QString name;       // "ClublistTable"
        QString tableName;  // "CLUBLIST"; for a query the table it reads
        int tag = 0;        // Tables "Id" of its change stamp (0: none)
        QString indexName;  // named index it reads through; empty: the table's own order
        Connection connection = Connection::Club;
        bool isQuery = false;      // UsageQuery, BookingQuery
        bool pessimistic = false;  // row locked when editing starts
        bool staticCopy = false;   // reads a static client-side copy (ReportADOTable)
    };
    static const std::vector<ComponentInfo> &catalogue();
    static const ComponentInfo &info(Component c);

    // How the module finds its data folder and role. The defaults are the production ones.
    struct Options {
        // The data folder; empty: the working directory at the moment of FormCreate.
        QString dataFolder;
        // Whether the club's databases are on this PC (the station is then the master): on SQLite
        // whether the data folder lies on a local file system, on PostgreSQL whether the server
        // runs on this PC. A PostgreSQL club whose settings name the master (Master=) asks
        // nothing. Default: isLocalFileSystem() of platform/LocalFileSystem.h, and
        // DatabaseLocation::serverIsLocal().
        std::function<bool(const QString &folder)> isLocalFolder;
        // How long the start waits for a database that another program holds locked (on
        // PostgreSQL also: a server that cannot be reached yet) before it gives up with the
        // connection error.
        int lockWaitMs = 30000;
    };
    // The exit code of a start that ended with the connection error.
    static constexpr int kConnectionErrorExitCode = 1;
    // The start in a folder that holds no club (neither Courts.db nor Database.ini): what to do.
    static QString NoClubText(const QString &folder);
    // The start on a club database that holds no club (NoClubInDatabase): `file` as the station
    // names it, `why` what is missing.
    static QString NoClubInDatabaseText(const QString &file, const QString &why, bool postgres);
    // The logbook line of a start that found the station database empty and made it anew.
    static QString StatusMadeAnewText(const QString &file);

    // Creation steps that other parts of the program own.
    struct Hooks {
        Hook<void()> removeExceptionHandler{"removeExceptionHandler"};    // before the set-up
        Hook<void()> applyWinLockLevel{"applyWinLockLevel"};              // the default user's desktop lock
        Hook<void()> updateDownTime{"updateDownTime"};                    // master only, before the shutdown flag
        Hook<void()> installExceptionHandler{"installExceptionHandler"};  // always, at the end of the set-up
        // End of opening: the members grid by "Surname;First". The first opening comes before the
        // windows are wired (the start-up sorts the register itself), so it may find this empty.
        Hook<void()> sortMemberGrid{"sortMemberGrid", HookUse::Optional};
        auto all()
        {
            return listHooks(*this, removeExceptionHandler, applyWinLockLevel, updateDownTime, installExceptionHandler,
                             sortMemberGrid);
        }
    };

    // `busyForm` is the busy window of opening and closing (not owned; null: shows nothing).
    explicit SData(Station &station, BusyIndicator *busyForm = nullptr);
    SData(Station &station, BusyIndicator *busyForm, Options options);
    ~SData();
    SData(const SData &) = delete;
    SData &operator=(const SData &) = delete;

    Station &station() const { return m_station; }
    Hooks &hooks() { return m_hooks; }
    BusyIndicator &BusyForm() const { return *m_busy; }
    void setBusyForm(BusyIndicator *busyForm);

    // --- life cycle ---

    // The module's set-up: data folder and role, both connections, every table, and on the
    // master the down time and the remote-shutdown flag. Does nothing at all while the station
    // is terminating (a second copy of the program). Both files must be writable. A database
    // locked by another program is tried again every second for up to Options::lockWaitMs. A
    // connection error is shown and the station asked to terminate with exit code 1; a missing
    // table ends the program (Station::exitProgram). A club database that holds no club is
    // refused the same way, with the file named and what to do (NoClubInDatabaseText), and
    // never made into a new club; an empty station database is made anew (StatusMadeAnew).
    void FormCreate();

    // Connects the club database (the station database stays connected), opens every table and
    // query and sets this station's status word back ("Shared" / "Open"). A table missing from
    // the club database (other than the internet tables, which then stay closed) shows the
    // missing-table message and ends the program with exit code 1 (Station::exitProgram); the
    // result is then false. Throws DatabaseError when a connection or a table cannot be opened;
    // a reopening (after the start) throws DatabaseNotWritable when the club database opened but
    // takes no writes.
    bool OpenDataConnections();

    // Posts pending edits and closes the club database. closeAll (only when the program ends)
    // closes the station database too, after setting a slave's row "Closed". Otherwise the
    // master runs the exclusive-use handshake and returns whether every slave has closed; a
    // slave sets its row "Closed" and returns true.
    // The pauses after disconnecting are made only when another station had the club database
    // open when the closing began (OtherStationsConnectedAtClose).
    bool CloseDataConnections(bool closeAll);
    // Whether another station had the club database open when CloseDataConnections began: the
    // routines that close the connections let them settle only then.
    bool OtherStationsConnectedAtClose() const { return m_othersConnectedAtClose; }

    // Writes the station's status word ("Shared" / "Open") that the last opening could not write
    // (the Status table's rule gave the write up). Called by the heartbeat until it succeeds.
    // True when nothing is left to write.
    bool writePendingStatusWord();
    bool statusWordPending() const { return !m_pendingStatusWord.isEmpty(); }

    // The end of exclusive use (a backup's copy, a compaction, a refused handshake, the end of a
    // slave's wait for the master): logs the failure that ended it, when one is given, and opens
    // the club connection and tables again, which sets the station's word back. Never raises.
    // False when the tables could not be opened: the station then stays without its club
    // database (Station::connectionsHeldClosed, reopenPending()) and retryReopen() tries again,
    // after the reconnection when the database is lost; the first failure is logged.
    bool reopenAfterExclusiveUse(const QString &failure = {});
    // Whether the club tables wait to be opened again after an exclusive use.
    bool reopenPending() const { return m_reopenPending; }
    // Opens the club tables that wait to be opened again, when the wait after the last failed
    // attempt has passed (1 s, doubling up to 15 s). True once they are open.
    bool retryReopen();
    // The text of an error for a logbook line.
    static QString errorText(const std::exception &e);

    // The module's close: switches off the filter of TablesTable.
    void FormClose();

    // --- a lost connection ---
    // The text the station shows while its club database is gone.
    static const QString kConnectionLostText;  // "The club database server cannot be reached - retrying"
    // ... and while it is there but cannot be written.
    static const QString kNotWritableText;  // "The club database cannot be written - retrying"
    // What it says instead once the server answers but refuses this station: the reason the
    // server gave (%1), or, told by its SQLSTATE (53300), that the server's connections are all
    // taken. The logbook gets the server's own text with its SQLSTATE, once an outage.
    static const QString kServerRefusesText;     // "The club database server refuses this station: %1 - retrying"
    static const QString kNoConnectionFreeText;  // "The club database server has no connection free - retrying"
    static QString ServerRefusesText(const QString &sqlState, const QString &reason);

    // Takes note of an error a routine met: when it shows that the connection to the club's
    // databases is lost (PostgreSQL: the server went away or stopped answering; SQLite: the files
    // are no longer where they were, a share that disappeared) or can no longer write (a reopening
    // that found the database read-only, DatabaseNotWritable; an SQLite connection that holds its
    // file read-only, or whose file was replaced under it), the station lets go of both
    // connections (Station::connectionLost, a logbook line that waits for the database) and
    // looks for the databases again from then on, until it can write them. True when the
    // connection is lost (the caller drops its work quietly); false for every other error (a write
    // refused for a moment, a full disk: the same connection writes again). While the club
    // connection is closed for an exclusive use, the station database's connection alone is
    // judged.
    bool noteFailure(const std::exception &error);
    bool connectionLost() const;
    // Why the connection is lost (the engine's text, or who holds the master role).
    QString connectionLostReason() const;
    // A look for the lost databases is under way off the window thread.
    bool lookingForDatabases() const;
    // What the status bar says meanwhile: kConnectionLostText; kNotWritableText while the
    // databases are there but cannot be written; when the server answers but refuses the
    // station's connections, its reason (ServerRefusesText); or, when the server is back but
    // another station took the master role, why this one cannot go on (MasterRefused).
    QString connectionLostText() const;
    // While the connection is lost: looks for the databases off this thread, with a wait that
    // grows after each look that found nothing, and never waits for an answer. Once they are
    // found (and take writes), both connections open again, every open table and query reads its
    // rows again (rows
    // being edited keep their edits), the station's status word is written and a master takes
    // its role again. While the club connection is held closed for an exclusive use, only the
    // station database's connection opens again: the club's waits for the end of that use. True
    // on the call that reconnected.
    bool tryReconnect();

    // The deadline on this thread's waits for the server (PostgreSQL; null on SQLite, whose
    // statements wait at most the busy time-out): a wait that outlasts it is cut, and the call
    // fails as a lost connection.
    const ServerDeadline *serverDeadline() const { return m_deadline.get(); }
    // A connection of this thread's own to the club's server (the archive's), watched by the same
    // deadline from when it is open until forgetConnection(), which comes before it is closed.
    // Nothing on SQLite.
    void watchConnection(const QSqlDatabase &db);
    void forgetConnection(const QSqlDatabase &db);

    // The other stations' announcements of their writes (PostgreSQL), for the readers that read
    // only after a change.
    ChangeNotices &notices() const { return *m_notices; }

    // --- the master role (PostgreSQL) ---
    // A master holds the role as a lock of the club database that its station connection keeps
    // while it lives (a session advisory lock); a second master is refused (MasterRefused), and
    // the role is free again the moment the master's connection ends, however it ends.
    // Whether some station's connection holds the role now. On SQLite: whether a "Master" row
    // exists. Throws DatabaseError when it cannot be read.
    bool masterRoleHeld();

    // Post-error rule of the log and ledger tables (Events, Logbook, CARDERR, CourtUsage,
    // LightsAccount, SubsAccount, InternetLog; bound to their components by the module): gives up
    // the row being posted and answers Abort, so the post ends with a silent abort.
    static Dataset::PostErrorAction TablePostError(Dataset &dataSet, const DatabaseError &error);

    // --- connections ---
    QSqlDatabase ADOConnection() const;
    QSqlDatabase StatusConnection() const;
    // The archive routine's connection; not opened by the module.
    QSqlDatabase &ArchiveADOConnection() { return m_archive; }

    QString AppPath() const { return m_appPath; }
    bool IsMaster() const { return m_isMaster; }
    // Whether the club's SQLite files are reached over a network or FUSE share (the station is
    // then a slave); false on PostgreSQL.
    bool SqliteOverShare() const { return m_sqliteOverShare; }
    // Whether the set-up found the station database empty and made it anew (it holds nothing but
    // the stations' rows, which the stations write again); the start says so in the logbook.
    bool StatusMadeAnew() const { return m_statusMadeAnew; }
    QString courtsFile() const;  // AppPath + "/Courts.db" (on PostgreSQL: the server, for messages)
    QString statusFile() const;  // AppPath + "/Status.db"
    // Where the club's databases are (known from the set-up on).
    const DatabaseLocation &location() const { return m_location; }

    // --- components ---
    Dataset &component(Component c) const { return *m_components[std::size_t(c)]; }
    // By component name ("ClublistTable"); null when there is none.
    Dataset *componentByName(const QString &name) const;
    // The component whose Tag is `tag` and which stamps it (Tables "Id" 10 to 25); null if none.
    Dataset *componentByTag(int tag) const;

    // The day's queries of the monitoring loop: closes the query, points it at the given day
    // (whole days since 1899-12-30) and opens it again.
    // UsageQuery: the CourtUsage rows from that day on, and the rows still active (running) from
    // earlier days, in "Date" order.
    void SetUsageQueryDay(int dayNumber);
    // BookingQuery: the BOOKFILE rows of that day, in "StartTime1" order.
    void SetBookingQueryDay(int dayNumber);

    Dataset &ClublistTable() const { return component(Component::ClublistTable); }
    Dataset &TempClubListTable() const { return component(Component::TempClubListTable); }
    Dataset &ReportADOTable() const { return component(Component::ReportADOTable); }
    Dataset &DeletedTable() const { return component(Component::DeletedTable); }
    Dataset &CategoryTable() const { return component(Component::CategoryTable); }
    Dataset &TempCategoryTable() const { return component(Component::TempCategoryTable); }
    Dataset &LightsAccountTable() const { return component(Component::LightsAccountTable); }
    Dataset &PlayerLightsAccountTable() const { return component(Component::PlayerLightsAccountTable); }
    Dataset &SubsAccountTable() const { return component(Component::SubsAccountTable); }
    Dataset &PayTypeTable() const { return component(Component::PayTypeTable); }
    Dataset &UsageTable() const { return component(Component::UsageTable); }
    Dataset &PlayerUsageTable() const { return component(Component::PlayerUsageTable); }
    Dataset &UsageQuery() const { return component(Component::UsageQuery); }
    Dataset &BookFileTable() const { return component(Component::BookFileTable); }
    Dataset &BookingQuery() const { return component(Component::BookingQuery); }
    Dataset &BookTimeTable() const { return component(Component::BookTimeTable); }
    Dataset &EventTable() const { return component(Component::EventTable); }
    Dataset &PlayerEventTable() const { return component(Component::PlayerEventTable); }
    Dataset &LogBookTable() const { return component(Component::LogBookTable); }
    Dataset &CardErrTable() const { return component(Component::CardErrTable); }
    Dataset &DownTimeTable() const { return component(Component::DownTimeTable); }
    Dataset &InternetLogTable() const { return component(Component::InternetLogTable); }
    Dataset &PlayerInternetLogTable() const { return component(Component::PlayerInternetLogTable); }
    Dataset &InternetTypeTable() const { return component(Component::InternetTypeTable); }
    Dataset &SetupTable() const { return component(Component::SetupTable); }
    Dataset &ShutdownTable() const { return component(Component::ShutdownTable); }
    Dataset &CourtsTable() const { return component(Component::CourtsTable); }
    Dataset &PeriodsTable() const { return component(Component::PeriodsTable); }
    Dataset &TimersTable() const { return component(Component::TimersTable); }
    Dataset &InputsTable() const { return component(Component::InputsTable); }
    Dataset &OutputsTable() const { return component(Component::OutputsTable); }
    Dataset &KeyPadsTable() const { return component(Component::KeyPadsTable); }
    Dataset &RS232Table() const { return component(Component::RS232Table); }
    Dataset &CardSetTable() const { return component(Component::CardSetTable); }
    Dataset &OperatorTable() const { return component(Component::OperatorTable); }
    Dataset &OutputTypeTable() const { return component(Component::OutputTypeTable); }
    Dataset &InputTypeTable() const { return component(Component::InputTypeTable); }
    Dataset &KeyPadTypeTable() const { return component(Component::KeyPadTypeTable); }
    Dataset &TablesTable() const { return component(Component::TablesTable); }
    Dataset &ReportTable() const { return component(Component::ReportTable); }
    Dataset &ReportFieldTable() const { return component(Component::ReportFieldTable); }
    Dataset &ReportCriteriaTable() const { return component(Component::ReportCriteriaTable); }
    Dataset &DatabaseFieldTable() const { return component(Component::DatabaseFieldTable); }
    Dataset &EMailTable() const { return component(Component::EMailTable); }
    Dataset &GeneralEMailTable() const { return component(Component::GeneralEMailTable); }
    Dataset &StatusTable() const { return component(Component::StatusTable); }

private:
    void processMessages();
    void waitMs(int ms);
    void logbook(const QString &text);
    void refuseStart(const QString &text);
    void connectionError(const QString &errorClass, const QString &message);
    struct SetUpSteps {
        bool winLock = false;
        bool downTime = false;
    };
    void setUp(SetUpSteps &done);
    void checkStillWritable(QSqlDatabase &db, DatabaseLocation::Which which);
    bool connectionCannotWrite(const DatabaseError &error) const;
    void checkDatabaseFile() const;
    void checkHoldsClub();
    static bool holdsNothing(const QSqlDatabase &db);
    static void bringSchemaUpToDate(QSqlDatabase &db, SchemaManager::Database which);
    void openConnection(QSqlDatabase &db, DatabaseLocation::Which which);
    void useLocation(const DatabaseLocation &location);
    void setOwnStatusWord(const QString &word);
    bool exclusiveUseHandshake();
    bool otherStationsConnected();
    bool locateStatusRow(const QString &role, bool ownName);
    void closeConnection(QSqlDatabase &db);
    void closeClubTables();
    void takeMasterRole();
    bool connectionGone() const;
    void loseConnection(const QString &reason, bool notWritable = false);
    bool openAfterExclusiveUse();
    void reconnect();
    QString notAnsweringText() const;
    void noteRefusal();

    Station &m_station;
    BusyIndicator *m_busy;
    std::unique_ptr<BusyIndicator> m_nullBusy;
    Options m_options;
    Hooks m_hooks;
    QString m_appPath;
    bool m_isMaster = false;
    bool m_sqliteOverShare = false;
    bool m_statusMadeAnew = false;
    DatabaseLocation m_location;
    bool m_othersConnectedAtClose = true;
    QString m_courtsName;
    QString m_statusName;
    QSqlDatabase m_courts;
    QSqlDatabase m_status;
    QSqlDatabase m_archive;
    QString m_pendingStatusWord;  // the status word opening still has to write
    // The club tables were closed for an exclusive use and are not open again yet.
    bool m_clubClosed = false;
    // The exclusive use is over, but the club tables could not be opened again yet.
    bool m_reopenPending = false;
    bool m_reopenFailing = false;     // a failed reopening was logged
    std::int64_t m_nextReopenMs = 0;  // monotonic: the next attempt
    int m_reopenWaitMs = 0;
    bool m_statusWordFailing = false;
    bool m_connected = false;  // the set-up opened both connections; the station may lose them
    std::unique_ptr<ConnectionRecovery> m_recovery;
    std::unique_ptr<ServerDeadline> m_deadline;
    int m_courtsSocket = -1;  // the connections' sockets the deadline watches
    int m_statusSocket = -1;
    int m_cutsNoted = 0;                  // the deadline's cuts already taken for a lost connection
    std::map<QString, int> m_ownSockets;  // watchConnection(): the socket by connection name
    QString m_masterRefused;              // why the last reconnection could not take the master role
    bool m_refusalLogged = false;         // the server's refusal of this outage is in the logbook
    std::unique_ptr<ChangeNotices> m_notices;
    std::unique_ptr<StatementCache> m_courtsCache;
    std::unique_ptr<StatementCache> m_statusCache;
    std::vector<std::unique_ptr<Dataset>> m_components;
};
