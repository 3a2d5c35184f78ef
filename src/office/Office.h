#pragma once

#include "courts/SessionCharging.h"
#include "office/AccountPayments.h"
#include "office/BalancePosting.h"
#include "office/CategoryRules.h"
#include "office/MemberAccountActions.h"
#include "office/MemberCardAssign.h"
#include "office/MemberMaintenance.h"
#include "office/MemberRegister.h"
#include "office/OfficeState.h"
#include "office/PenaltyCheck.h"
#include "office/SubsAudit.h"
#include "office/YearEnd.h"

#include <functional>

// The office's rules of one station joined together: the shared flags, the audit trail, the
// category rules and the register rules, attached to the data module's tables in this order
// (after the change stamps, whose handlers they keep running).
class Office {
public:
    Office(Station &station, SData &data, Logbook &logbook)
        : m_audit(station, data, m_state), m_categories(station, data, m_state, m_audit, logbook),
          m_register(station, data, m_state, m_audit, m_categories), m_charging(station, data, logbook),
          m_payments(station, data, m_state, m_audit, logbook, m_charging),
          m_accountActions(station, data, logbook, m_charging, m_payments), m_cardAssign(station, data),
          m_penalties(station, data, logbook, m_charging), m_balances(station, data, m_state, m_audit, logbook),
          m_yearEnd(station, data, m_state, m_audit), m_maintenance(station, data, m_state, m_register)
    {
    }

    // Stamps a table for the other stations (TableStamps::SetModifiedDate).
    void setModifiedDate(const std::function<void(int tableId)> &stamp)
    {
        m_audit.hooks().SetModifiedDate = stamp;
        m_register.hooks().SetModifiedDate = stamp;
        m_charging.hooks().SetModifiedDate = stamp;
        m_payments.hooks().SetModifiedDate = stamp;
        m_accountActions.hooks().SetModifiedDate = stamp;
        m_penalties.hooks().SetModifiedDate = stamp;
        m_balances.hooks().SetModifiedDate = stamp;
    }

    OfficeState &state() { return m_state; }
    SubsAudit &audit() { return m_audit; }
    CategoryRules &categories() { return m_categories; }
    MemberRegister &memberRegister() { return m_register; }
    AccountPayments &payments() { return m_payments; }
    // The member form's money and bookings, and its card assignment.
    MemberAccountActions &accountActions() { return m_accountActions; }
    MemberCardAssign &cardAssign() { return m_cardAssign; }
    PenaltyCheck &penalties() { return m_penalties; }
    // The office's own charging: the payments, the reversals and the penalties.
    SessionCharging &charging() { return m_charging; }
    BalancePosting &balancePosting() { return m_balances; }
    YearEnd &yearEnd() { return m_yearEnd; }
    MemberMaintenance &maintenance() { return m_maintenance; }

private:
    OfficeState m_state;
    SubsAudit m_audit;
    CategoryRules m_categories;
    MemberRegister m_register;
    SessionCharging m_charging;
    AccountPayments m_payments;
    MemberAccountActions m_accountActions;
    MemberCardAssign m_cardAssign;
    PenaltyCheck m_penalties;
    BalancePosting m_balances;
    YearEnd m_yearEnd;
    MemberMaintenance m_maintenance;
};
