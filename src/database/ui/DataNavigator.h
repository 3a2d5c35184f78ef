#pragma once

#include "database/Dataset.h"
#include "database/ui/FieldBinder.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>

class Dataset;
class Dialogs;
class FieldBinder;
class QToolButton;

// The row of buttons below a grid or a form that moves through a data set and edits it: first,
// prior, next, last, insert, delete, post, cancel and refresh. The buttons are enabled as the data
// set's position and state allow; which of them are shown is chosen per page. Delete asks
// "Delete record?" first; it stays disabled on a table whose rows are never deleted. A refused action is shown through `dialogs` (a silent abort shows
// nothing). Values typed into the bound forms are handed to the data set before every action,
// and dropped on cancel.
class DataNavigator : public QWidget {
    Q_OBJECT
public:
    enum Button { First, Prior, Next, Last, Insert, Delete, Post, Cancel, Refresh, ButtonCount };
    static const QString kDeleteQuestion;  // "Delete record?"

    DataNavigator(Dialogs &dialogs, QWidget *parent = nullptr);
    explicit DataNavigator(Dataset &dataset, Dialogs &dialogs, QWidget *parent = nullptr);

    // The data set served (null: none; every button disabled).
    void setDataset(Dataset *dataset);
    Dataset *dataset() const { return m_dataset; }
    // Forms whose typed values are handed over before each action (not owned).
    void addBinder(FieldBinder *binder);

    void setButtonVisible(Button button, bool visible);
    bool buttonVisible(Button button) const;
    // Shows only the buttons given.
    void setVisibleButtons(std::initializer_list<Button> buttons);
    QToolButton *button(Button button) const { return m_buttons[std::size_t(button)]; }

    // The actions, as the buttons run them.
    void click(Button button);
    // Refresh: reads the rows again and stays on the same row. Replaced by pages whose refresh
    // does more (empty: RefreshTable).
    std::function<void()> onRefresh;

Q_SIGNALS:
    // An action ran (also when it was refused).
    void actionDone(DataNavigator::Button button);

private:
    void updateButtons();
    void commitForms();
    void discardForms();

    Dialogs &m_dialogs;
    QPointer<Dataset> m_dataset;
    QList<QPointer<FieldBinder>> m_binders;
    std::array<QToolButton *, ButtonCount> m_buttons{};
    QList<QMetaObject::Connection> m_connections;
};
