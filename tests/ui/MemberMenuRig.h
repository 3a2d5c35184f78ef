#pragma once

// The member option menu in the real log-on window, driven through the player keypad's key ring,
// with helpers that write sessions and booking slots behind the station's back. Shared by the
// option menu's tests and the terminal windows' tests.

#include "ui/LogonFormRig.h"

#include "terminal/MemberOptions.h"

#include <QListWidget>
#include <memory>
#include <vector>

constexpr int kDown = 10;  // "2" moves down in the option list
constexpr int kUp = 2;     // "8" moves up

class MemberMenuRig : public LogonFormRig {
protected:
    void SetUp() override
    {
        LogonFormRig::SetUp();
        if (HasFatalFailure())
            return;
        openStation();
        station.isMaster = true;
        data->SetUsageQueryDay(clock.now().dayNumber());
        options = std::make_unique<MemberOptions>(*controller, station, *data, *sessions);
        options->attach();
        options->hooks().ShowPlayerAccountForm = [this] { ++accountShown; };
        options->hooks().ShowCourtBookingForm = [this](bool oneDay) { bookingShown.push_back(oneDay); };
        options->hooks().ImposePenalty = [this](int index) { penalties.push_back(index); };
        startForm();
    }
    void TearDown() override
    {
        stopForm();
        options.reset();
        LogonFormRig::TearDown();
    }

    // Digits and Enter on the keypad (no digits: Enter alone).
    void typeEnter(const QString &digits)
    {
        pressDigits(digits);
        press(kEnter);
    }
    void logOn(int memberNo, const QString &pin)
    {
        press(kEnter);
        typeEnter(QString::number(memberNo));
        typeEnter(pin);
    }
    QStringList entries() const
    {
        QStringList out;
        for (int i = 0; i < form->MemberOptionsList()->count(); ++i)
            out << form->MemberOptionsList()->item(i)->text();
        return out;
    }
    QStringList lines(QListWidget *list) const
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    // Moves the selection with the keypad's arrow keys to the entry and chooses it with Enter.
    void choose(const QString &entry)
    {
        const int target = int(entries().indexOf(entry));
        ASSERT_GE(target, 0) << entry.toStdString() << " not in " << entries().join(u'|').toStdString();
        ASSERT_EQ(form->focusWidget(), form->MemberOptionsList());
        for (int guard = 0; guard < 30 && form->MemberOptionsList()->currentRow() < target; ++guard)
            press(kDown);
        for (int guard = 0; guard < 30 && form->MemberOptionsList()->currentRow() > target; ++guard)
            press(kUp);
        ASSERT_EQ(form->MemberOptionsList()->currentRow(), target);
        press(kEnter);
    }
    bool inMenu() const
    {
        return controller->LogonFlags().MemberNo > 0 && form->focusWidget() == form->MemberOptionsList()
               && shown(LogonItem::MemberOptionsList);
    }
    int mode() const { return controller->LogonFlags().OptionMode; }

    // A CourtUsage row; times in minutes from now. Returns its Id.
    qint64 session(int court, int memberNo, const QString &name, int startFromNow, int minutes, int active,
                   int visitor1 = 0, int visitor2 = 0, int visitor3 = 0)
    {
        const double start = clock.now().days() + startFromNow / 1440.0;
        club->exec(QStringLiteral(
                       "INSERT INTO \"CourtUsage\" (\"Court\", \"Date\", \"End Date\", \"Minutes\", \"Mem_No\", "
                       "\"Name\", \"Period\", \"Split\", \"Visitor\", \"Visitor2\", \"Visitor3\", \"Auto\", "
                       "\"Active\", \"Charge\") VALUES (?, ?, ?, ?, ?, ?, 1, 0, ?, ?, ?, 0, ?, 0)"),
                   {court, start, start + minutes / 1440.0, minutes, memberNo, name, visitor1, visitor2, visitor3,
                    active});
        data->UsageTable().refreshTable();
        data->SetUsageQueryDay(clock.now().dayNumber());
        return club->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"CourtUsage\"")).toLongLong();
    }
    QVariant usage(qint64 id, const QString &column)
    {
        return club->value(QStringLiteral("SELECT \"%1\" FROM \"CourtUsage\" WHERE \"Id\" = ?").arg(column), {id});
    }
    // A booking slot of a day (0 today) at a minute of the day on every court; court `court` booked
    // by the member with an AutoCode word and a period code.
    void bookedSlot(int day, int startMinute, int court, int memberNo, const QString &name, int autoCode,
                    int periodCode = 1)
    {
        const double date = clock.now().date().days() + day;
        const double start = date + startMinute / 1440.0;
        QString columns = QStringLiteral("\"Date\", \"BookMade\"");
        QString marks = QStringLiteral("?, ?");
        QVariantList values{date, 0};
        for (int c = 1; c <= 10; ++c) {
            columns +=
                QStringLiteral(", \"StartTime%1\", \"PlayerNo_%1\", \"PlayName_%1\", \"BookCode%1\", \"AutoCode%1\"")
                    .arg(c);
            marks += QStringLiteral(", ?, ?, ?, ?, ?");
            values << start << (c == court ? memberNo : 0) << (c == court ? name : QString())
                   << (c == court ? periodCode : 1) << (c == court ? autoCode : 0);
        }
        club->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (%1) VALUES (%2)").arg(columns, marks), values);
        data->BookFileTable().refreshTable();
    }
    QVariant slot(int startMinute, const QString &column)
    {
        return club->value(
            QStringLiteral("SELECT \"%1\" FROM \"BOOKFILE\" WHERE ABS(\"StartTime1\" - ?) < 0.0001").arg(column),
            {clock.now().date().days() + startMinute / 1440.0});
    }
    void courtSetting(int court, const QString &column, const QVariant &value)
    {
        club->exec(QStringLiteral("UPDATE \"COURTS\" SET \"%1\" = ? WHERE \"Id\" = ?").arg(column), {value, court});
        data->CourtsTable().refreshTable();
        loader->SetupCourts();
    }

    std::unique_ptr<MemberOptions> options;
    int accountShown = 0;
    std::vector<bool> bookingShown;
    std::vector<int> penalties;
};

const QStringList kCourtEntries = {QStringLiteral("Courts Lights - Centre"), QStringLiteral("Courts Lights - Glass"),
                                   QStringLiteral("Courts Lights - East"), QStringLiteral("Courts Lights - West")};
