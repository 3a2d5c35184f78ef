/*
 * Adds one action per caption to the given menu, tagging each with its index as the export source.
 * Triggering an action locks the interface through the lockUserInterface hook and runs the export
 * of that source with a newly made ExcelExport. Every exporter shares the one progress window and
 * the single exportHooks object, whose save question is routed here to AskExcelSaveFile.
 */
#include "reports/ui/ExportMenu.h"

#include "database/ui/ProgressWindow.h"
#include "reports/ui/ExcelSaveDialog.h"
#include "platform/GuardedConnect.h"

#include <QAction>
#include <QMenu>
#include <QScopeGuard>

const QStringList ExportMenu::kCaptions = {QStringLiteral("&Member Info"),       QStringLiteral("&Subs Account"),
                                           QStringLiteral("&Lights Account"),    QStringLiteral("&Court Usage"),
                                           QStringLiteral("Member &Activity"),   QStringLiteral("&System Activity"),
                                           QStringLiteral("&Internet Activity"), QStringLiteral("&Active Members")};

ExportMenu::ExportMenu(QMenu *menu, SData &data, Station &station, Dialogs &dialogs, QWidget *parent)
    : QObject(parent), m_data(data), m_station(station), m_dialogs(dialogs), m_parent(parent),
      m_progress(std::make_unique<ProgressWindow>(parent))
{
    // The lambda captures this, so the hooks must not outlive this object.
    m_exportHooks.askSaveFile = [this](const QString &proposed, const QString &folder) {
        return AskExcelSaveFile(m_parent, proposed, folder);
    };
    for (int source = 0; source < kCaptions.size(); ++source) {
        QAction *action = menu->addAction(kCaptions.at(source));
        // The caption's index is both the data and the source, so "&Court Usage" is source 3.
        action->setData(source);
        action->setObjectName(QStringLiteral("ExportMenu%1").arg(source));
        connectGuarded(action, &QAction::triggered, this, [this, source] { ExportMenuClick(source); });
        m_items << action;
    }
}

ExportMenu::~ExportMenu() = default;

bool ExportMenu::ExportMenuClick(int source)
{
    // The guard is set up before the lock, so the interface is unlocked on every way out of this
    // method.
    const auto unlock = qScopeGuard([this] { m_hooks.lockUserInterface(false); });
    m_hooks.lockUserInterface(true);
    // The exporter is a temporary and is destroyed when this statement ends, which is before the
    // guard unlocks the interface.
    return makeExporter()->ExportMenuClick(source);
}

std::unique_ptr<ExcelExport> ExportMenu::makeExporter()
{
    return std::make_unique<ExcelExport>(m_data, m_station, m_dialogs, *m_progress, m_exportHooks);
}
