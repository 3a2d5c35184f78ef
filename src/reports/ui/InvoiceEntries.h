#pragma once

class InvoiceReport;
class QMenu;

// The subscription entries of the Reports menu: "&Member's" / "&Invoices" and "&Sub's Account" /
// "&Balances" (Tag 9, the outstanding subscriptions). The Tag is the action's data.
void addInvoiceEntries(QMenu *reportsMenu, InvoiceReport &invoices);
