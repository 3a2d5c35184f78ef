#pragma once

#include "platform/Hook.h"

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

class ConfigurationLoader;
class ConfigurationRules;
class DataGrid;
class Dialogs;
class GridPage;
class QComboBox;
class QPushButton;
class QTabWidget;
class SData;
class Station;

// The configuration's "Courts" page: the court definitions and tariffs (COURTS), the five tariff
// periods with their colours (PERIODS) and the booking times of each weekday ("Sessions":
// BOOKTIME, filtered to the weekday chosen).
class CourtsConfigPage : public QWidget {
    Q_OBJECT
public:
    enum Tab { CourtsTab, PeriodsTab, SessionsTab };

    CourtsConfigPage(Station &station, SData &data, ConfigurationLoader &loader, ConfigurationRules &rules,
                     Dialogs &dialogs, QWidget *parent = nullptr);

    struct Hooks {
        // "Copy" on the sessions page: copies the booking times of one weekday (1 = Sunday) to
        // another.
        Hook<void(int fromDay, int toDay)> CopyBookingsBtnClick{"CopyBookingsBtnClick"};
        auto all() { return listHooks(*this, CopyBookingsBtnClick); }
    };
    Hooks &hooks() { return m_hooks; }

    // The page or one of its tabs was shown (ConfigPageControlChange).
    void ConfigPageControlChange();
    // The colour button shows the current period's colour (once the configuration is loaded).
    void UpdatePeriodColor();
    // A colour chosen on the colour button.
    void PeriodColorButtonChange(const QColor &colour);
    // The weekday of the booking times changed.
    void BookingsDOWComboBoxChange();
    // The tariff titles follow the period names.
    void periodsLoaded();

    // The colour dialog of the colour button (empty answer: cancelled).
    std::function<std::optional<QColor>(const QColor &current)> chooseColour;

    QTabWidget *pages() const { return m_pages; }
    DataGrid *CourtsGrid() const;
    DataGrid *PeriodsGrid() const;
    DataGrid *BookingsDBGrid() const;
    QPushButton *PeriodColorButton() const { return m_colourButton; }
    QComboBox *BookingsDOWComboBox() const { return m_dow; }
    QComboBox *BookingsCopyDOWComboBox() const { return m_copyDow; }

private:
    Hooks m_hooks;
    void showBookingColumns();

    Station &m_station;
    SData &m_data;
    ConfigurationLoader &m_loader;
    ConfigurationRules &m_rules;
    Dialogs &m_dialogs;
    QTabWidget *m_pages;
    GridPage *m_courts;
    GridPage *m_periods;
    GridPage *m_sessions;
    QPushButton *m_colourButton;
    QComboBox *m_dow;
    QComboBox *m_copyDow;
};
