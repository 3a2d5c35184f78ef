#include "terminal/PlayerAccount.h"

#include "database/Dataset.h"
#include "database/FilterExpr.h"
#include "database/SData.h"
#include "database/SchemaCatalogue.h"

const QStringList PlayerAccount::kFields = {QStringLiteral("Date"),   QStringLiteral("PayTypeDescription"),
                                            QStringLiteral("Court"),  QStringLiteral("PeriodDescription"),
                                            QStringLiteral("Amount"), QStringLiteral("Balance"),
                                            QStringLiteral("User"),   QStringLiteral("Id")};
const QStringList PlayerAccount::kTitles = {QStringLiteral("Time"),     QStringLiteral("Item Description"),
                                            QStringLiteral("Court"),    QStringLiteral("Period Description"),
                                            QStringLiteral("Amount"),   QStringLiteral("Balance"),
                                            QStringLiteral("Operator"), QStringLiteral("Id")};

PlayerAccount::PlayerAccount(SData &data, QObject *parent) : QObject(parent), m_data(data)
{
    const TableDef *def = SchemaCatalogue::table(QStringLiteral("LightsAccount"));
    m_table = std::make_unique<Dataset>(data.ADOConnection(), QStringLiteral("LightsAccount"));
    m_table->setObjectName(QStringLiteral("AccountStatement"));
    if (def) {
        m_table->setTableDef(*def);
        QList<FieldDef> fields = m_table->fieldDefs();
        for (FieldDef &f : fields) {
            const qsizetype at = kFields.indexOf(f.name);
            if (at >= 0)
                f.label = kTitles.at(at);
        }
        m_table->setFieldDefs(fields);
    }
    m_table->setReadOnly(true);
    m_table->setIndexFieldNames(QStringLiteral("Date"));

    // A charge posted on this station opens the ledger's member view again; the change stamps
    // read the ledger again for a charge posted elsewhere. Unguarded: the ledger emits it inside
    // its own read, which gets back what the slot throws.
    for (Dataset *ledger : {&data.PlayerLightsAccountTable(), &data.LightsAccountTable()})
        connect(ledger, &Dataset::rowsReset, this, [this] {
            if (m_memberNo != 0)
                Refresh();
        });
}

PlayerAccount::~PlayerAccount() = default;

void PlayerAccount::ShowMember(int memberNo)
{
    m_memberNo = memberNo;
    m_table->close();
    // The connection may have been closed and opened again since the last statement.
    m_table->setDatabase(m_data.ADOConnection());
    m_table->setBaseFilter(FilterExpr::eq(QStringLiteral("Mem_No"), memberNo));
    m_table->open();
    m_table->last();
    Q_EMIT refreshed();
}

void PlayerAccount::Close()
{
    m_memberNo = 0;
    m_table->close();
}

void PlayerAccount::Refresh()
{
    if (m_memberNo == 0)
        return;
    if (!m_table->isActive()) {
        ShowMember(m_memberNo);
        return;
    }
    m_table->requery();
    m_table->last();
    Q_EMIT refreshed();
}
