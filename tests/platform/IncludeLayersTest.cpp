// The include order of the source folders: each folder of src/ is a layer, and its logic (the
// files directly in src/<layer>) may use only its own layer and the layers it stands on, so the
// libraries link one way (docs/design.md draws the layers). Logic never includes a window.
// The windows (src/<layer>/ui) and the programs (src/app/main) stand on the window library, which
// links every logic library: they may use the logic and the windows of their own layer and of the
// layers before it in the order of the folders.

#include "support/SourceLines.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The folders in an order in which each comes after every layer it stands on.
const QStringList &layers()
{
    static const QStringList order{
        QStringLiteral("platform"), QStringLiteral("database"), QStringLiteral("station"),  QStringLiteral("backup"),
        QStringLiteral("courts"),   QStringLiteral("devices"),  QStringLiteral("terminal"), QStringLiteral("reports"),
        QStringLiteral("mail"),     QStringLiteral("office"),   QStringLiteral("app"),
    };
    return order;
}

// The layers each layer's logic stands on directly (and through them on theirs).
const QHash<QString, QStringList> &standsOn()
{
    static const QHash<QString, QStringList> below{
        {QStringLiteral("platform"), {}},
        {QStringLiteral("database"), {QStringLiteral("platform")}},
        {QStringLiteral("station"), {QStringLiteral("database")}},
        {QStringLiteral("backup"), {QStringLiteral("station")}},
        {QStringLiteral("courts"), {QStringLiteral("station")}},
        {QStringLiteral("devices"), {QStringLiteral("courts")}},
        {QStringLiteral("terminal"), {QStringLiteral("courts")}},
        {QStringLiteral("reports"), {QStringLiteral("courts")}},
        {QStringLiteral("mail"), {QStringLiteral("reports")}},
        {QStringLiteral("office"), {QStringLiteral("courts")}},
        {QStringLiteral("app"),
         {QStringLiteral("backup"), QStringLiteral("devices"), QStringLiteral("terminal"), QStringLiteral("mail"),
          QStringLiteral("office")}},
    };
    return below;
}

// Whether the logic of `from` may use `to`: the same layer, or one it stands on.
bool mayUse(const QString &from, const QString &to)
{
    if (from == to)
        return true;
    for (const QString &lower : standsOn().value(from))
        if (mayUse(lower, to))
            return true;
    return false;
}

// Why a file (its path below src/) may not include a header ("folder/..." as written in the
// #include); empty when it may.
QString layerFault(const QString &file, const QString &header)
{
    const QStringList from = file.split(QLatin1Char('/'));
    const QStringList to = header.split(QLatin1Char('/'));
    if (to.size() < 2)
        return {};  // a header beside the file
    const qsizetype fromLayer = layers().indexOf(from.first());
    const qsizetype toLayer = layers().indexOf(to.first());
    if (fromLayer < 0)
        return QStringLiteral("the folder %1 has no place in the layers").arg(from.first());
    if (toLayer < 0)
        return QStringLiteral("%1 is no layer").arg(to.first());
    const bool windowSide = from.size() > 2;  // src/<layer>/ui/..., src/app/main/...
    if (windowSide) {
        if (toLayer > fromLayer)
            return QStringLiteral("%1 is above %2").arg(to.first(), from.first());
        return {};
    }
    if (to.size() > 2 && to[1] == QStringLiteral("ui"))
        return QStringLiteral("logic includes a window");
    if (!mayUse(from.first(), to.first()))
        return QStringLiteral("%1 does not stand on %2").arg(from.first(), to.first());
    return {};
}

TEST(IncludeLayersTest, EveryLayerComesAfterTheLayersItStandsOn)
{
    EXPECT_EQ(standsOn().size(), layers().size());
    for (const QString &layer : layers()) {
        EXPECT_TRUE(standsOn().contains(layer)) << layer.toStdString();
        for (const QString &lower : standsOn().value(layer))
            EXPECT_LT(layers().indexOf(lower), layers().indexOf(layer))
                << layer.toStdString() << " stands on " << lower.toStdString();
    }
}

TEST(IncludeLayersTest, RuleAllowsOwnAndLowerLayersOnly)
{
    struct Case {
        const char *file;
        const char *header;
        bool allowed;
    };
    const Case cases[] = {
        {"office/MemberRegister.cpp", "MemberRow.h", true},
        {"office/MemberRegister.cpp", "database/Dataset.h", true},
        {"office/MemberRegister.cpp", "office/SubsAudit.h", true},
        {"reports/InvoiceReport.cpp", "office/SubsAudit.h", false},
        {"database/Dataset.cpp", "platform/Clock.h", true},
        {"platform/Clock.cpp", "database/Dataset.h", false},
        {"office/ui/MemberDetailsForm.cpp", "mail/ui/AttachmentList.h", true},
        {"office/ui/MemberDetailsForm.cpp", "app/UsageColours.h", false},
        {"mail/ui/EmailDetailsForm.cpp", "office/ui/MemberDetailsForm.h", false},
        {"database/ui/DataGrid.cpp", "app/MainView.h", false},
        {"courts/SessionRows.cpp", "courts/ui/CourtsPanel.h", false},
        {"app/StationApp.cpp", "app/ui/MainForm.h", false},
        {"app/main/tessoran.cpp", "terminal/ui/CourtLogonForm.h", true},
        // Beside each other, not on each other.
        {"office/SubsAudit.cpp", "terminal/LogonController.h", false},
        {"office/EndOfDay.cpp", "mail/MailQueue.h", false},
        {"office/EndOfDay.cpp", "reports/PeriodReports.h", false},
        {"terminal/LogonController.cpp", "devices/UsbBoard.h", false},
        {"courts/BookingSlots.cpp", "backup/BackupService.h", false},
        {"reports/ExcelExport.cpp", "backup/CompactService.h", false},
        {"mail/InvoiceMail.cpp", "reports/InvoiceReport.h", true},
        {"mail/InvoiceMail.cpp", "courts/SessionCharging.h", true},
        {"app/ProgramJobs.cpp", "backup/ExternalApp.h", true},
        // The windows go by the order of the folders.
        {"office/ui/MemberDetailsForm.cpp", "terminal/LogonController.h", true},
        {"terminal/ui/CourtLogonForm.cpp", "devices/UsbBoard.h", true},
        {"extras/Tool.cpp", "platform/Clock.h", false},
        {"app/StationApp.cpp", "extras/Tool.h", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(layerFault(QString::fromUtf8(c.file), QString::fromUtf8(c.header)).isEmpty(), c.allowed)
            << c.file << " includes " << c.header;
}

TEST(IncludeLayersTest, EverySourceFileKeepsTheOrder)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""));
    QStringList faults;
    const int files = forEachSourceLine([&](const QString &file, int line, const QString &text) {
        const QRegularExpressionMatch m = include.match(text);
        if (!m.hasMatch())
            return;
        const QString fault = layerFault(file, m.captured(1));
        if (!fault.isEmpty())
            faults << QStringLiteral("%1:%2: %3 (%4)").arg(file).arg(line).arg(m.captured(1), fault);
    });
    EXPECT_GT(files, 0);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
