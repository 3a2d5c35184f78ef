#pragma once

#include <QWidget>

class DataNavigator;
class Dataset;
class Dialogs;
class FieldBinder;
class QCheckBox;
class QSpinBox;
class Station;

// The configuration's "Parameters" page: the Setup row's court, booking, member and system
// settings, and the option check box "Allow member to logon as an opponent to an active
// session?" (bit 1 of "LIGHTSENSE", its Tag).
class ParametersConfigPage : public QWidget {
    Q_OBJECT
public:
    static const QString kOpponentLogonCaption;

    ParametersConfigPage(Station &station, Dataset &setup, Dialogs &dialogs, QWidget *parent = nullptr);

    // The number of courts editable only at level 0.
    void setNoOfCourtsReadOnly(bool readOnly);
    // Sets the option check box from the loaded Parameters.OpponentLogon, without its handler.
    void showOpponentLogon();
    // The option check box was clicked: the Setup row into edit (unless it is already) and
    // "LIGHTSENSE" := SetBit("LIGHTSENSE", the box's Tag, its state); stored when the row is
    // posted.
    void OpponentLogonCheckBoxClick();
    // The period names in the labels of the weekly booking limits.
    void periodsLoaded();

    FieldBinder *binder() const { return m_binder; }
    DataNavigator *navigator() const { return m_navigator; }
    QCheckBox *OpponentLogonCheckBox() const { return m_opponentLogon; }
    QSpinBox *NoOfCourtsEdit() const { return m_noOfCourts; }

private:
    Station &m_station;
    Dataset &m_setup;
    Dialogs &m_dialogs;
    FieldBinder *m_binder;
    DataNavigator *m_navigator;
    QCheckBox *m_opponentLogon;
    QSpinBox *m_noOfCourts;
    QList<class QLabel *> m_weekLabels;
};
