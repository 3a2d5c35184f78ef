#pragma once

#include "mail/MailQueue.h"
#include "platform/Hook.h"

#include <QString>

#include <functional>
#include <optional>

class MemberSelection;
class ProgressDisplay;
class SData;
class Station;

// The general mail: a template of table GeneralEMails sent to a selection of members, either one
// mail per member (optionally in the letter frame) or one mail to all of them (the addresses as
// blind copies, member number 0). The members are walked through a query of their own; the mails
// are collected first and then queued together with the template's stamp in one transaction, so
// a failed stamp never leaves the mails queued (and a second run queues them once). The stored
// template is checked under the write lock: one another station has used makes no mails again.
class GeneralMail {
public:
    static const QString kIndividualQuestion;  // "Do you wish to send individual emails to each member?"
    static const QString kGreetingQuestion;    // "Do you wish to add the normal greeting and ending for each email?"
    static const QString kUsedElsewhere;       // the template was used by another station meanwhile

    // The member selection of a run: which members count, and the text of the criteria.
    struct Selection {
        std::function<bool(const MailQueue::Member &)> MemberValid;  // empty: every member
        QString MemberProfile;
    };

    struct Hooks {
        // The member selection (criteria window and profile); nullopt when cancelled. Empty: every
        // member with an e-mail address (allMembersWithAddress()).
        Hook<std::optional<Selection>()> SelectMembers{"SelectMembers", HookUse::Optional};
        // The member selection of the reports run as a walk: asks the criteria, then visits every
        // member the selection takes, in the walk's order from the start member; gives the
        // criteria's text. False when the criteria were cancelled. When set, it replaces
        // SelectMembers.
        Hook<bool(const std::function<void(const MailQueue::Member &)> &visit, QString *profile)> WalkSelection{
            "WalkSelection"};
        // The window's edit panel set for the current template.
        Hook<void()> SetEditPanel{"SetEditPanel"};
        auto all() { return listHooks(*this, SelectMembers, WalkSelection, SetEditPanel); }
    };

    GeneralMail(Station &station, SData &data, MailQueue &queue, ProgressDisplay &busy);

    // The WalkSelection hook over the reports' member selection: `criteria` shows its dialog (true
    // for OK); the walk is the selection's own cursor from the start member, each member that
    // `MemberValid` takes visited; the menus are held by `lockUserInterface` meanwhile.
    static std::function<bool(const std::function<void(const MailQueue::Member &)> &, QString *)>
    WalkOf(MemberSelection &selection, std::function<bool()> criteria, std::function<void(bool)> lockUserInterface);

    Hooks &hooks() { return m_hooks; }

    // "Create eMail": the questions, the selection, the walk over the members with the busy panel
    // and its "Cancel", the mails queued and the template stamped.
    void CreateButtonClick();
    // The busy panel's "Cancel": the walk stops after the member in hand.
    void CancelBtnClick() { m_cancel = true; }

    // The window was activated: the count starts again.
    void FormActivate();
    // The window was hidden: says how many mails were queued, when any.
    void FormHide();
    int EmailsAdded() const { return m_emailsAdded; }

    // A template whose "Sent" is set can no longer be changed.
    bool templateLocked() const;

    // The stand-in selection: every member (not deleted) with an e-mail address.
    static Selection allMembersWithAddress();

private:
    // "Sent" of the stored template row; nullopt when the row is gone.
    std::optional<QVariant> storedSent(qint64 templateId) const;
    // The template another station used: read again, locked, and the person told.
    void showUsedElsewhere();

    struct Pending {
        QString to;
        QString contents;
        int memberNo = 0;
        MailQueue::Member member;
    };

    Station &m_station;
    SData &m_data;
    MailQueue &m_queue;
    ProgressDisplay &m_busy;
    Hooks m_hooks;
    bool m_cancel = false;
    int m_emailsAdded = 0;
};
