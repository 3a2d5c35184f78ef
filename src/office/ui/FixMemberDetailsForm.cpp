/*
 * Shows one member whose details failed a check and lets the operator set his gender and category.
 * execute fills the labels, the three radio buttons and the category list from a FixRequest and
 * runs the dialog modally. On OK it writes the chosen gender code and the category code back into
 * the request. Choosing a list item copies its code into the read-only category field; that field
 * is what execute returns as Type.
 */
#include "office/ui/FixMemberDetailsForm.h"
#include "platform/GuardedConnect.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

const QString FixMemberDetailsForm::kHint =
    QStringLiteral("Click OK when complete or Abort to stop checking of details");

namespace {
// Index i matches radio button i and caption i, so the order here and in captions must agree.
const char *const kGenderCodes[] = {"M", "F", "N"};
}

FixMemberDetailsForm::FixMemberDetailsForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FixMemberDetailsForm"));
    setWindowTitle(QStringLiteral("Fix Member Details"));
    m_number = new QLabel(this);
    m_number->setObjectName(QStringLiteral("NumberLabel"));
    QFont bold = m_number->font();
    bold.setBold(true);
    m_number->setFont(bold);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("ErrorLabel"));
    m_error->setWordWrap(true);
    m_genders = new QGroupBox(QStringLiteral("Gender"), this);
    m_genders->setObjectName(QStringLiteral("DBRadioGroup1"));
    auto *genderLayout = new QHBoxLayout(m_genders);
    const char *const captions[] = {"Male", "Female", "None"};
    for (int i = 0; i < 3; ++i) {
        m_gender[i] = new QRadioButton(QString::fromLatin1(captions[i]), m_genders);
        genderLayout->addWidget(m_gender[i]);
    }
    m_type = new QLineEdit(this);
    m_type->setObjectName(QStringLiteral("DBEdit32"));
    // Read-only, so the type changes only through a choice in the list.
    m_type->setReadOnly(true);
    m_type->setMaximumWidth(50);
    m_types = new QComboBox(this);
    m_types->setObjectName(QStringLiteral("TypeComboBox"));
    m_types->setMinimumWidth(250);
    auto *hint = new QLabel(kHint, this);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("BitBtn1"));
    m_abort = new QPushButton(QStringLiteral("Abort"), this);
    m_abort->setObjectName(QStringLiteral("BitBtn2"));

    auto *category = new QHBoxLayout;
    category->addWidget(new QLabel(QStringLiteral("Category:"), this));
    category->addWidget(m_type);
    category->addWidget(m_types, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(hint, 1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_abort);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_number);
    layout->addWidget(m_error);
    layout->addWidget(m_genders);
    layout->addLayout(category);
    layout->addLayout(buttons);

    // activated fires only on an operator's choice, not on setCurrentIndex in execute, so the
    // request's own Type stays shown until the operator picks.
    connectGuarded(m_types, &QComboBox::activated, this, &FixMemberDetailsForm::TypeComboBoxChange);
    connectGuarded(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connectGuarded(m_abort, &QPushButton::clicked, this, &QDialog::reject);
}

void FixMemberDetailsForm::TypeComboBoxChange(int index)
{
    // An item beginning "X " gives the code "X"; index -1 (no item) leaves the field alone.
    if (index >= 0)
        m_type->setText(m_types->itemText(index).left(2).trimmed());
}

bool FixMemberDetailsForm::execute(MemberMaintenance::FixRequest &request)
{
    m_number->setText(request.Member);
    m_error->setText(request.Error);
    // A checked auto-exclusive radio button cannot be unchecked, so exclusivity is lifted first.
    // That lets a check from an earlier run clear when Sex matches no code.
    for (int i = 0; i < 3; ++i)
        m_gender[i]->setAutoExclusive(false);
    for (int i = 0; i < 3; ++i) {
        m_gender[i]->setChecked(request.Sex == QLatin1String(kGenderCodes[i]));
        m_gender[i]->setAutoExclusive(true);
    }
    m_type->setText(request.Type);
    m_types->clear();
    m_types->addItems(request.Items);
    // With Selected at -1 the list shows this placeholder instead of an item.
    m_types->setPlaceholderText(MemberMaintenance::kSelectCategory);
    m_types->setCurrentIndex(request.Selected);
    if (shown)
        shown(*this);
    // Abort or closing the dialog returns false with the request unchanged.
    if (exec() != QDialog::Accepted)
        return false;
    // When no button is checked, request.Sex keeps its previous value.
    for (int i = 0; i < 3; ++i)
        if (m_gender[i]->isChecked())
            request.Sex = QString::fromLatin1(kGenderCodes[i]);
    request.Type = m_type->text();
    return true;
}
