#pragma once

#include <QList>
#include <QString>

class FieldBinder;
class QBoxLayout;
class QCheckBox;
class QDoubleSpinBox;
class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QVBoxLayout;
class QWidget;

// Lays out the fields of a configuration form: group boxes of labelled editors in columns side
// by side, every editor bound to its field through the form's binder.
class ConfigForm {
public:
    // Builds into `page` (its layout is made here); `binder` binds the editors.
    ConfigForm(FieldBinder &binder, QWidget *page);

    // Starts a group box in the current column.
    QGroupBox *group(const QString &title);
    // Starts the next column.
    void nextColumn();
    // Ends the columns (the remaining space stays empty below and to the right).
    void finish();

    QLineEdit *text(const QString &label, const QString &field, int characters = 0);
    QSpinBox *integer(const QString &label, const QString &field, int minimum = 0, int maximum = 32767);
    QDoubleSpinBox *number(const QString &label, const QString &field, int decimals = 2);
    QCheckBox *check(const QString &caption, const QString &field);
    // A date with the label that shows the date format beside it.
    QLineEdit *date(const QString &label, const QString &field, QLabel **formatLabel);
    QPlainTextEdit *memo(const QString &label, const QString &field, int lines = 4);
    // Any widget in a labelled row of the current group.
    void row(const QString &label, QWidget *widget);
    void row(const QString &label, QBoxLayout *layout);

    QWidget *page() const { return m_page; }
    FieldBinder &binder() const { return m_binder; }
    QFormLayout *form() const { return m_form; }

private:
    QFormLayout *currentForm();

    FieldBinder &m_binder;
    QWidget *m_page;
    QHBoxLayout *m_columns;
    QVBoxLayout *m_column = nullptr;
    QFormLayout *m_form = nullptr;
};
