#pragma once

// The real log-on window on the demo club's terminal, driven like the court terminal drives it:
// the monitoring loop's jobs send each key of the ring through the keypad's key routing into the
// window (the first key opens it, the next ones are posted to its focused input as keystrokes) and
// each player card to the terminal's card path. Shared by the log-on window's and the member
// option menu's tests.

#include "terminal/TerminalRig.h"

#include "courts/MonitoringLoop.h"
#include "courts/StationJobs.h"
#include "devices/CardDetails.h"
#include "devices/KeyRouter.h"
#include "devices/WinKeys.h"
#include "terminal/ui/CourtLogonForm.h"
#include "terminal/ui/TerminalKeyTargets.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <map>
#include <memory>

class TerminalKeypadJobs final : public StationJobs {
public:
    TerminalKeypadJobs(Station &station, LogonController &logon, CourtLogonForm &form)
        : m_logon(logon), m_targets(logon, form), m_router(station, m_winKeys, &m_targets)
    {
        m_winKeys.SetupWINKeys();
    }

    void DealWithKey(const TKeysFound &key) override { m_router.DealWithKey(key); }
    void HandleScannedCards() override
    {
        for (const TCardDetails &card : ScannedCards)
            if (card.Assigned == 1)
                m_logon.PlayerCardRead(card.Number);
        ScannedCards.clear();
    }
    void CheckLogonTimeout() override { m_logon.CheckLogonTimeout(); }
    // The keys go to these targets instead (the terminal's windows with the booking and account
    // windows joined).
    void setTargets(KeyTargets *targets) { m_router.setTargets(targets); }

    TScannedCards ScannedCards;

private:
    LogonController &m_logon;
    WinKeys m_winKeys;
    TerminalKeyTargets m_targets;
    KeyRouter m_router;
};

class LogonFormRig : public TerminalRig {
protected:
    static constexpr int kEnter = 15;
    static constexpr int kClear = 13;

    // The log-on window, its jobs and the monitoring loop, after openStation().
    void startForm()
    {
        form = std::make_unique<CourtLogonForm>();
        form->setController(controller.get());
        jobs = std::make_unique<TerminalKeypadJobs>(station, *controller, *form);
        loop = std::make_unique<MonitoringLoop>(station, *jobs);
        loop->enter();
    }
    void stopForm()
    {
        loop.reset();
        jobs.reset();
        form.reset();
    }

    // One key of the player keypad through the ring and one pass of the fast loop; then the
    // application delivers the keystrokes.
    void press(int keyNumber, const QString &keyChar = {})
    {
        KeysFoundRing &ring = loop->keysFound();
        ring.KeysFoundIndex = (ring.KeysFoundIndex + 1) % KeysFoundRing::kSlots;
        ring.KeysFound[std::size_t(ring.KeysFoundIndex)] =
            TKeysFound{keyNumber, 0, QStringLiteral("[TERMINAL1-Player] key"), keyChar, clock.now()};
        loop->MainLoop();
        settle();
    }
    // The keystrokes are delivered, and then what the window system does about windows that
    // were shown, hidden or activated meanwhile.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void pressDigits(const QString &digits)
    {
        static const std::map<QChar, int> keyOf = {{u'7', 1}, {u'8', 2}, {u'9', 3},  {u'4', 5},  {u'5', 6},
                                                   {u'6', 7}, {u'1', 9}, {u'2', 10}, {u'3', 11}, {u'0', 14}};
        for (QChar digit : digits)
            press(keyOf.at(digit), QString(digit));
    }
    void card(const QString &number)
    {
        jobs->ScannedCards.push_back(TCardDetails{1, number, QString(), QString(), 1});
        loop->MainLoop();
        QCoreApplication::processEvents();
    }

    QLineEdit *edit(LogonItem item) const { return form->lineEdit(item); }
    QString labelText(LogonItem item) const { return form->label(item)->text(); }
    bool shown(LogonItem item) const { return form->widget(item)->isVisibleTo(form.get()); }
    QString message() const { return shown(LogonItem::ErrorPanel) ? labelText(LogonItem::ErrorLabel) : QString(); }

    std::unique_ptr<CourtLogonForm> form;
    std::unique_ptr<TerminalKeypadJobs> jobs;
    std::unique_ptr<MonitoringLoop> loop;
};
