#pragma once

#include "platform/Hook.h"

#include <QObject>
#include <QString>
#include <functional>

class Dataset;
class SData;
class Station;

// Copies the configuration tables into the station's records in memory (Station::parameters,
// courts, periods, levyFields): at start-up (DataInit), again on the station that posts a change,
// and on the other stations when the table's change stamp moves. Every subsystem reads the
// records instead of the tables.
//
// The loaders touch no widget: each one announces its load with a signal, and the windows
// caption their panels and labels from the records when it arrives.
class ConfigurationLoader : public QObject {
    Q_OBJECT
public:
    // The line the configuration page's two keypad trace lists show while the keypad is off.
    static const QString kKeypadDisabledLine;  // "Keypad disabled - see config parameters !"

    // The start-up steps that other parts of the program own, called by DataInit in its order.
    // A step left empty is passed over.
    struct Hooks {
        Hook<void()> SetUpTables{"SetUpTables"};  // the change stamps of table Tables
        Hook<void()> SetupKeyPads{"SetupKeyPads"};
        Hook<void()> SetupComPorts{"SetupComPorts"};
        Hook<void()> SetupCardFormats{"SetupCardFormats"};
        Hook<void()> SetupDigitalIO{"SetupDigitalIO"};  // with the station's Status rows
        Hook<void()> SetupTimers{"SetupTimers"};
        Hook<void()> SetupWINKeys{"SetupWINKeys"};
        Hook<void()> SetupBookingGrid{"SetupBookingGrid"};
        // Last: filters "Database Fields" to the report source chosen on the reports page.
        Hook<void()> SelectReportDatabase{"SelectReportDatabase"};
        auto all()
        {
            return listHooks(*this, SetUpTables, SetupKeyPads, SetupComPorts, SetupCardFormats, SetupDigitalIO,
                             SetupTimers, SetupWINKeys, SetupBookingGrid, SelectReportDatabase);
        }
    };

    ConfigurationLoader(Station &station, SData &data, QObject *parent = nullptr);

    Hooks &hooks() { return m_hooks; }

    // The start-up load, in this order: SetUpTables, SetupParameters, SetupPeriods, SetupKeyPads,
    // SetupComPorts, SetupCardFormats, SetupCourts, SetupDigitalIO, SetupTimers, SetupLevies,
    // SetupWINKeys, SetupBookingGrid, CheckPaymentTypes, SelectReportDatabase; then the station's
    // dataInitialised is set.
    void DataInit();

    // The current row of SetupTable into Station::parameters. When the number of courts no
    // longer matches the courts loaded, the courts are loaded again too, so no routine walks past
    // the end of Station::courts.
    void SetupParameters();
    // The COURTS rows 1 to NoOfCourts into Station::courts (CourtsTable is left filtered to
    // them). A court without its row gets an empty record with no relay and no input.
    void SetupCourts();
    // The PERIODS rows in table order into Station::periods as the tariff periods 1, 2, ...; the
    // cursor returns to its row. A period without a row stays empty, so every period can be read.
    void SetupPeriods();
    // The PayType rows that name a member field into Station::levyFields, and the levy texts of
    // codes 101 to 112 from the levy names. A row that cannot be written (locked by another
    // station) keeps its text, goes to the logbook, and the walk goes on.
    void SetupLevies();
    // Restores the fixed texts of the pay types and internet activities that the program
    // writes itself; a changed text is put back at every start.
    void CheckPaymentTypes();

    // --- configuration page helpers (no widgets) ---

    // Whether the booking-times grid shows the BOOKTIME column of that name: "CourtCode2" to
    // "CourtCode10" only up to the number of courts, "StartTime2" to "StartTime10" only with
    // per-court start times and up to the number of courts; every other column always.
    bool BookingColumnVisible(const QString &fieldName) const;
    // A colour chosen for the current PERIODS row: puts the row in edit (unless it already is)
    // and sets its "Color" when it differs. Posting the row reloads the periods.
    void PeriodColorChange(int color);

Q_SIGNALS:
    // Station::parameters was loaded: the status time-out panel, the six levy labels and the
    // keypad trace lists follow it.
    void parametersLoaded();
    // Station::courts was loaded: the court and time panels and the main booking grid follow it.
    void courtsLoaded();
    // Station::periods was loaded: the period labels and check boxes follow it.
    void periodsLoaded();
    void leviesLoaded();
    // DataInit has finished.
    void dataInitialised();

private:
    bool writeRow(Dataset &table, int code, const std::function<void()> &assign);

    Station &m_station;
    SData &m_data;
    Hooks m_hooks;
    bool m_courtsLoaded = false;
};
