/*
 * Builds the about dialog in one pass: a large bold title, a subtitle, a read-only memo, a contact
 * label, the notice and an OK button, stacked vertically at a fixed width of 420 pixels. The memo
 * lists the program file's bare name, a description, the version and the data folder, one per
 * line. The constructor ends by calling FormCreate, which appends a dash and the given year to the
 * notice. The notice therefore only holds its full text once construction is over.
 */
#include "app/ui/AboutBox.h"
#include "platform/GuardedConnect.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

const QString AboutBox::kCaption = QStringLiteral("About Tessoran");
const QString AboutBox::kNotice = QStringLiteral("Copyright \u00A9 Tessoran Systems 2003");

AboutBox::AboutBox(const QString &programFile, const QString &version, const QString &dataFolder, int currentYear,
                   QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(kCaption);
    auto *title = new QLabel(QStringLiteral("Tessoran System"), this);
    QFont big = title->font();
    // Eight points above the label's default size. A font given in pixels reports a point size of
    // -1, which would give 7 here.
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    title->setFont(big);
    auto *subtitle = new QLabel(QStringLiteral("Squash club courts and office management"), this);

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("VersionMemo"));
    m_memo->setReadOnly(true);
    // QFileInfo::fileName drops the folder part, so "/opt/club/tessoran" shows as "tessoran". The
    // five entries are joined one per line.
    m_memo->setPlainText(QStringList{QStringLiteral("Software Information:"), QFileInfo(programFile).fileName(),
                                     QStringLiteral("Tessoran System - courts and office management"),
                                     QStringLiteral("Version: ") + version, QStringLiteral("Folder: ") + dataFolder}
                             .join(u'\n'));
    // Leaves room for six lines, one more than the five written, plus 12 pixels for the frame.
    // With a line spacing of 15 the memo is 102 pixels high.
    m_memo->setFixedHeight(m_memo->fontMetrics().lineSpacing() * 6 + 12);

    auto *contact = new QLabel(QStringLiteral("Tessoran Systems\nSupport: support@tessoran.example\n"
                                              "Telephone: +27 21 555 0100"),
                               this);
    m_notice = new QLabel(kNotice, this);
    m_notice->setObjectName(QStringLiteral("NoticeLabel"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connectGuarded(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    layout->addSpacing(8);
    layout->addWidget(m_memo);
    layout->addWidget(contact);
    layout->addWidget(m_notice);
    layout->addWidget(buttons);
    setFixedWidth(420);
    FormCreate(currentYear);
}

void AboutBox::FormCreate(int currentYear)
{
    // Appends to the label's current text rather than setting it, so each call adds another dash
    // and year. The constructor calls it once, after m_notice exists.
    m_notice->setText(m_notice->text() + QStringLiteral("-") + QString::number(currentYear));
}
