#pragma once

// The mail queue and its runs on a real demo club: the club folder made by ClubFolderCreator
// (members Adams 10001 peter.adams@example.org, Brown 20001 susan.brown@example.org, Clarke 30001,
// Dlamini 40001, Evans 50001, Fischer 60001, Green 70001, Hughes 80001, each at
// first.surname@example.org), opened by one master station (the shared club station) with its
// configuration loaded and its mail wired as the program wires it; the logbook lines recorded;
// the connection panel recorded; the station always online.

#include "database/SData.h"
#include "database/Station.h"
#include "mail/GeneralMail.h"
#include "mail/MailJobs.h"
#include "mail/MailConnection.h"
#include "mail/MailQueue.h"
#include "mail/MailReceiver.h"
#include "mail/MailSender.h"
#include "platform/Connectivity.h"
#include "platform/ProgressDisplay.h"
#include "station/ConfigurationLoader.h"
#include "support/ClubStation.h"
#include "support/LogLines.h"
#include "support/PrintQString.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"
#include "support/TestStation.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

class RecordingRunView final : public MailRunView {
public:
    void clearMemo() override { lines.clear(); }
    void addLine(const QString &text) override
    {
        lines.prepend(text);
        all << text;
        if (onLine)
            onLine(text);
    }
    void showPanel(bool visible) override { shown = visible; }
    void setProgress(int position, int maximum) override
    {
        this->position = position;
        this->maximum = maximum;
    }
    QStringList lines;  // newest first, as the memo shows them
    QStringList all;    // every line of every run, oldest first
    bool shown = false;
    int position = 0;
    int maximum = 0;
    std::function<void(const QString &)> onLine;
};

// An office PC of the club (another one is a slave) with its own data module, dialogs and
// connection panel, and its mail wired as the program wires it.
struct MailStation : ClubStation {
    MailStation(ManualClock &clock, const QString &folder, const QString &name, bool master = false)
        : ClubStation(clock, folder, master, name)
    {
    }
    ~MailStation() { mail.reset(); }
    bool start()
    {
        if (!ClubStation::start())
            return false;
        mail = std::make_unique<MailJobs>(station, *data, view, busy, std::make_unique<AlwaysConnected>());
        return true;
    }

    RecordingRunView view;
    NullProgressDisplay busy;
    std::unique_ptr<MailJobs> mail;
};

class MailRig : public ::testing::Test {
protected:
    static constexpr int kAdams = 10001;
    static constexpr int kBrown = 20001;
    static constexpr int kClarke = 30001;

    void SetUp() override
    {
        ASSERT_TRUE(folder.made());
        club = std::make_unique<RawConnection>(folder.courtsFile());
        setup(QStringLiteral("EMail Address"), QStringLiteral("office@club.example"));
        setup(QStringLiteral("CUSTOMER"), QStringLiteral("Riverside Squash Club"));
    }
    void TearDown() override
    {
        node.reset();
        club.reset();
    }

    // Its waits pass no time; its logbook lines are recorded, not written.
    void openStation()
    {
        station.waitMilliSec = [](int) {};
        station.logbookSink = [this](const QString &text, int category) { log.push_back({text, category}); };
        ASSERT_TRUE(node->start());
        ASSERT_TRUE(data->EMailTable().isActive());
        MailJobs &mail = *node->mail;
        queue = &mail.queue();
        connection = &mail.connection();
        sender = &mail.sender();
        receiver = &mail.receiver();
        general = &mail.general();
    }

    void setup(const QString &column, const QVariant &value) { club->setSetup(column, value); }
    void member(int memberNo, const QString &column, const QVariant &value)
    {
        club->setMember(memberNo, column, value);
    }
    // Setup and the register read again after changes behind the station's back.
    void reload()
    {
        data->SetupTable().refreshTable();
        loader->SetupParameters();
        data->ClublistTable().refreshTable();
    }
    // The register's current row on a member.
    void onMember(int memberNo) { ASSERT_TRUE(data->ClublistTable().locate(QStringLiteral("Mem_No"), memberNo)); }
    // A queued row written directly, as another station or an earlier run left it.
    qint64 queued(const QString &to, const QString &subject, const QString &contents, int memberNo = 0,
                  const QString &attachments = {})
    {
        club->exec(QStringLiteral("INSERT INTO \"EMails\" (\"Mem_No\", \"Outgoing\", \"From Address\", \"To Address\", "
                                  "\"Subject\", \"Contents\", \"Attachments\", \"Created\", \"Progress\") "
                                  "VALUES (?, 1, 'office@club.example', ?, ?, ?, ?, ?, '')"),
                   {memberNo, to, subject, contents, attachments.isEmpty() ? QVariant() : QVariant(attachments),
                    clock.now().days()});
        return club->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"EMails\"")).toLongLong();
    }
    QVariant mailValue(qint64 id, const QString &column)
    {
        return club->value(QStringLiteral("SELECT \"%1\" FROM \"EMails\" WHERE \"Id\" = ?").arg(column), {id});
    }
    int mailRows(const QString &where = QStringLiteral("1 = 1"))
    {
        return club->value(QStringLiteral("SELECT COUNT(*) FROM \"EMails\" WHERE ") + where).toInt();
    }
    QStringList mailLog() const { return linesOf(log, 6); }

    ManualClock clock{DateTime(46000.5)};  // Tuesday 2025-12-09 12:00:00
    TestClub folder{clock, true};
    std::unique_ptr<MailStation> node =
        std::make_unique<MailStation>(clock, folder.path(), QStringLiteral("OFFICE1"), true);
    // The rig's names for the station's parts; the mail's once openStation() made them.
    ScriptedDialogs &dialogs = node->dialogs;
    Station &station = node->station;
    RecordingRunView &view = node->view;
    NullProgressDisplay &busy = node->busy;
    std::unique_ptr<SData> &data = node->data;
    std::unique_ptr<ConfigurationLoader> &loader = node->loader;
    std::vector<LogLine> log;
    std::unique_ptr<RawConnection> club;
    MailQueue *queue = nullptr;
    MailConnection *connection = nullptr;
    MailSender *sender = nullptr;
    MailReceiver *receiver = nullptr;
    GeneralMail *general = nullptr;
};
