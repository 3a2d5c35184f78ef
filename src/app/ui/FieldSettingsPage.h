#pragma once

#include "platform/Hook.h"

#include <QWidget>

class DataGrid;
class DataNavigator;
class Dataset;
class Dialogs;
class QComboBox;
class QPushButton;

// The configuration's "Field Settings" page: the report dictionary ("Database Fields") of the
// source chosen in "Select Database:", edited in a grid whose rows are never added or deleted by
// hand, and the button "Update Fields" that builds the dictionary from the sources' fields.
class FieldSettingsPage : public QWidget {
    Q_OBJECT
public:
    static const QStringList kSources;  // "Members" .. "Internet Log", in code order
    static const QString kUpdateQuestion;

    FieldSettingsPage(Dataset &fields, Dialogs &dialogs, QWidget *parent = nullptr);

    struct Hooks {
        // The dictionary build of the report part (after the question was answered Yes).
        Hook<void()> GetFieldNames{"GetFieldNames"};
        auto all() { return listHooks(*this, GetFieldNames); }
    };
    Hooks &hooks() { return m_hooks; }

    // Restricts the dictionary to the source chosen (its position 0 to 6).
    void SelectDatabaseComboBoxChange();
    // Asks, then builds the dictionary.
    void UpdateFieldsBtnClick();
    // The first source chosen.
    void selectFirstDatabase();

    QComboBox *SelectDatabaseComboBox() const { return m_sources; }
    DataGrid *grid() const { return m_grid; }
    DataNavigator *navigator() const { return m_navigator; }

private:
    Dataset &m_fields;
    Dialogs &m_dialogs;
    QComboBox *m_sources;
    Hooks m_hooks;
    DataGrid *m_grid;
    DataNavigator *m_navigator;
};
