/*
 * Builds configuration pages as columns of group boxes side by side, each box holding a form
 * layout of labelled editors that the FieldBinder creates and binds to dataset fields. The
 * constructor opens the first column. group() starts a box in the current column, and each editor
 * helper adds its row to the latest box, making an untitled box first if none was started since
 * the last nextColumn(). Callers end with finish(), which pads the last column and the row of
 * columns with stretch so the content stays packed at the top left.
 */
#include "app/ui/ConfigForm.h"

#include "database/Dataset.h"
#include "database/Field.h"
#include "database/ui/FieldBinder.h"

#include <QCheckBox>
#include <algorithm>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

ConfigForm::ConfigForm(FieldBinder &binder, QWidget *page) : m_binder(binder), m_page(page)
{
    m_columns = new QHBoxLayout(page);
    m_columns->setContentsMargins(8, 8, 8, 8);
    m_columns->setSpacing(12);
    // A first column exists before any group is made, so group() and currentForm() always have an
    // m_column to add to.
    nextColumn();
}

void ConfigForm::nextColumn()
{
    // The stretch pushes the finished column's boxes to the top; it is skipped on the
    // constructor's call, when no column exists yet.
    if (m_column)
        m_column->addStretch();
    m_column = new QVBoxLayout;
    m_column->setSpacing(8);
    m_columns->addLayout(m_column);
    // Clearing the form makes the next editor start a fresh box in the new column instead of
    // landing in a box of the previous column.
    m_form = nullptr;
}

void ConfigForm::finish()
{
    if (m_column)
        m_column->addStretch();
    // The trailing stretch keeps all columns at their natural width against the left edge.
    m_columns->addStretch();
}

QGroupBox *ConfigForm::group(const QString &title)
{
    auto *box = new QGroupBox(title, m_page);
    m_form = new QFormLayout(box);
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Editors keep the fixed widths the helpers give them instead of stretching to the box width.
    m_form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    m_form->setHorizontalSpacing(8);
    m_form->setVerticalSpacing(4);
    m_column->addWidget(box);
    return box;
}

QFormLayout *ConfigForm::currentForm()
{
    // An editor added with no group open gets a box with no title.
    if (!m_form)
        group(QString());
    return m_form;
}

void ConfigForm::row(const QString &label, QWidget *widget)
{
    // A null label spans the whole row; an empty but non-null label keeps an empty label cell; any
    // other label gets a trailing colon.
    if (label.isNull())
        currentForm()->addRow(widget);  // across the whole row
    else
        currentForm()->addRow(label.isEmpty() ? QString() : label + QStringLiteral(":"), widget);
}

void ConfigForm::row(const QString &label, QBoxLayout *layout)
{
    // This overload has no spanning case: a null label is treated like an empty one.
    currentForm()->addRow(label.isEmpty() ? QString() : label + QStringLiteral(":"), layout);
}

QLineEdit *ConfigForm::text(const QString &label, const QString &field, int characters)
{
    QLineEdit *edit = m_binder.lineEdit(field, m_page);
    const Field *f = m_binder.dataset().findField(field);
    // The width follows the declared size of a text field, or 40 for other kinds and unknown
    // fields, clamped to 6..40 characters unless the caller gives a count; for example, size 100
    // gives 40 characters and size 3 gives 6, plus 16 pixels for the frame.
    const int size = f && f->kind() == FieldKind::Text ? f->size() : 40;
    const int chars = characters > 0 ? characters : std::min(std::max(size, 6), 40);
    edit->setFixedWidth(edit->fontMetrics().averageCharWidth() * chars + 16);
    row(label, edit);
    return edit;
}

QSpinBox *ConfigForm::integer(const QString &label, const QString &field, int minimum, int maximum)
{
    QSpinBox *box = m_binder.spinBox(field, m_page, minimum, maximum);
    // Room for about 8 digits plus the spin arrows.
    box->setFixedWidth(box->fontMetrics().averageCharWidth() * 8 + 30);
    row(label, box);
    return box;
}

QDoubleSpinBox *ConfigForm::number(const QString &label, const QString &field, int decimals)
{
    QDoubleSpinBox *box = m_binder.doubleSpinBox(field, m_page, decimals);
    box->setFixedWidth(box->fontMetrics().averageCharWidth() * 12 + 30);
    row(label, box);
    return box;
}

QCheckBox *ConfigForm::check(const QString &caption, const QString &field)
{
    QCheckBox *box = m_binder.checkBox(field, caption, m_page);
    currentForm()->addRow(box);
    return box;
}

QLineEdit *ConfigForm::date(const QString &label, const QString &field, QLabel **formatLabel)
{
    QLineEdit *edit = m_binder.lineEdit(field, m_page);
    edit->setFixedWidth(edit->fontMetrics().averageCharWidth() * 12 + 16);
    auto *format = new QLabel(m_page);
    // The grey format label stays empty here; the owning page fills in its text later.
    format->setObjectName(QStringLiteral("DateFormatLabel"));
    QPalette p = format->palette();
    p.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    format->setPalette(p);
    auto *line = new QHBoxLayout;
    line->addWidget(edit);
    line->addWidget(format);
    line->addStretch();
    row(label, line);
    // formatLabel may be null when the caller has no use for the label.
    if (formatLabel)
        *formatLabel = format;
    return edit;
}

QPlainTextEdit *ConfigForm::memo(const QString &label, const QString &field, int lines)
{
    QPlainTextEdit *edit = m_binder.memo(field, m_page);
    // The height fits `lines` lines of text plus the frame margin.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * lines + 12);
    edit->setMinimumWidth(360);
    row(label, edit);
    return edit;
}
