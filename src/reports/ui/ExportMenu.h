#pragma once

#include "platform/Hook.h"
#include "reports/ExcelExport.h"

#include <QObject>
#include <memory>

class Dialogs;
class ProgressWindow;
class QAction;
class QMenu;
class QWidget;
class SData;
class Station;

// The main window's "&Export Data" menu: eight items whose Tag (their data()) is the export
// source 0 to 7; each writes that whole source into a workbook while the interface is locked.
class ExportMenu : public QObject {
    Q_OBJECT
public:
    static const QStringList kCaptions;  // by source 0 to 7

    ExportMenu(QMenu *menu, SData &data, Station &station, Dialogs &dialogs, QWidget *parent);
    ~ExportMenu() override;

    struct Hooks {
        // Locks and unlocks the main window while an export runs.
        Hook<void(bool lock)> lockUserInterface{"lockUserInterface"};
        auto all() { return listHooks(*this, lockUserInterface); }
    };
    Hooks &hooks() { return m_hooks; }
    // The member selection and period questions the exports ask (set by the main window).
    ExcelExport::Hooks &exportHooks() { return m_exportHooks; }

    QAction *item(int source) const { return m_items.value(source); }
    // What the items do: the export of the source.
    bool ExportMenuClick(int source);
    // An export routine with the menu's questions and progress window (for the report window).
    std::unique_ptr<ExcelExport> makeExporter();

private:
    SData &m_data;
    Station &m_station;
    Dialogs &m_dialogs;
    QWidget *m_parent;
    std::unique_ptr<ProgressWindow> m_progress;
    Hooks m_hooks;
    ExcelExport::Hooks m_exportHooks;
    QList<QAction *> m_items;
};
