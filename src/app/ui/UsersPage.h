#pragma once

#include <QWidget>
#include <functional>

class Dataset;
class DatasetModel;
class Dialogs;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

// The configuration's "Users" page: the operators of table OPERATOR in a grid (name, level,
// time-out, desktop lock) with the current row's fields below it and a navigator. The level is
// chosen from "Operator" (3), "Supervisor" (2) and "Superuser" (1); the grid's level column also
// takes 0, the level above "Superuser". A password is typed into a field that shows only "*" and
// is stored as a salted hash when "Set Password" is pressed; no password, typed or stored, is
// ever shown.
class UsersPage : public QWidget {
    Q_OBJECT
public:
    static const QString kDeleteQuestion;  // "Delete record?"

    // `operators` is the data module's OperatorTable; `dialogs` shows the refusals.
    UsersPage(Dataset &operators, Dialogs &dialogs, QWidget *parent = nullptr);
    ~UsersPage() override;

    // The grid's columns, in this order.
    static QStringList gridColumns();

    // --- the navigator ---
    void InsertBtnClick();
    void DeleteBtnClick();
    void PostBtnClick();
    void CancelBtnClick();
    void RefreshBtnClick();
    // Stores the typed password's hash in the current row and empties the field; a row that was
    // not being edited is posted at once.
    void SetPasswordBtnClick();

    QTableView *OperatorGrid() const { return m_grid; }
    DatasetModel *OperatorModel() const { return m_model; }
    QLineEdit *NameEdit() const { return m_name; }
    QComboBox *LevelCombo() const { return m_level; }
    QSpinBox *TimeoutEdit() const { return m_timeout; }
    QCheckBox *WinLockedCheck() const { return m_winLocked; }
    QLineEdit *PasswordEdit() const { return m_password; }
    QPushButton *SetPasswordBtn() const { return m_setPassword; }

private:
    void refreshFields();
    // Puts the row into Edit when it is browsed, assigns the value; a refusal is shown and the
    // fields show the row again.
    void assign(const QString &field, const QVariant &value);
    void nameTyped(const QString &text);
    void run(const std::function<void()> &action);

    Dataset &m_operators;
    Dialogs &m_dialogs;
    DatasetModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    QLineEdit *m_name = nullptr;
    QComboBox *m_level = nullptr;
    QSpinBox *m_timeout = nullptr;
    QCheckBox *m_winLocked = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_setPassword = nullptr;
    bool m_filling = false;
    bool m_nameKept = false;  // the name editor holds a text too long for the field, not taken
};
