/*
 * Adds "&Invoices" under the "&Member's" submenu and "&Balances" at the top of the "&Sub's
 * Account" submenu, both calling InvoiceReport handlers. The lambdas capture invoices by
 * reference, so it must outlive the menus.
 */
#include "reports/ui/InvoiceEntries.h"

#include "reports/InvoiceReport.h"
#include "reports/ui/ReportsMenu.h"
#include "platform/GuardedConnect.h"

#include <QAction>
#include <QMenu>

void addInvoiceEntries(QMenu *reportsMenu, InvoiceReport &invoices)
{
    QMenu *members = reportsSubMenu(reportsMenu, QStringLiteral("&Member's"), QStringLiteral("MembersReportsMenu"));
    QAction *invoice = members->addAction(QStringLiteral("&Invoices"));
    invoice->setObjectName(QStringLiteral("Invoices1"));
    connectGuarded(invoice, &QAction::triggered, members, [&invoices] { invoices.InvoicesClick(); });

    QMenu *subs = reportsSubMenu(reportsMenu, QStringLiteral("&Sub's Account"), QStringLiteral("SubsAccountMenu"));
    QAction *balances = new QAction(QStringLiteral("&Balances"), subs);
    balances->setObjectName(QStringLiteral("SubsBalances"));
    balances->setData(9);
    // Balances come before the transactions.
    subs->insertAction(subs->actions().isEmpty() ? nullptr : subs->actions().constFirst(), balances);
    connectGuarded(balances, &QAction::triggered, subs, [&invoices] { invoices.SubsBalancesClick(); });
}
