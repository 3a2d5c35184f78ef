#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

class Dataset;
class SData;

// The terminal account window's statement: the logged-on member's LightsAccount rows in date
// order, read through a cursor of its own whose condition is that member's number. The office's
// member form filters its own views as it likes; this statement never shows another member's
// rows. Whenever this station posts a charge (the ledger views are opened again) or reads the
// ledger again, the statement is read again and stands on its newest row.
class PlayerAccount : public QObject {
    Q_OBJECT
public:
    // The grid's fields and their titles, in this order.
    static const QStringList kFields;
    static const QStringList kTitles;

    explicit PlayerAccount(SData &data, QObject *parent = nullptr);
    ~PlayerAccount() override;

    // The statement of a member, on its newest row.
    void ShowMember(int memberNo);
    // No member: the statement closes.
    void Close();
    int memberNo() const { return m_memberNo; }

    // Reads the member's rows again and goes to the newest.
    void Refresh();

    Dataset &AccountTable() const { return *m_table; }

Q_SIGNALS:
    // The statement was read again.
    void refreshed();

private:
    SData &m_data;
    std::unique_ptr<Dataset> m_table;
    int m_memberNo = 0;
};
