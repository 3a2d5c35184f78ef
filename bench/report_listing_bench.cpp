// Renders a listing of 5,000 members (ten columns, landscape) through the report engine to a
// PDF file and prints how long the layout and the PDF took. Goal: under 1 s together.

#include "reports/FixedReport.h"
#include "reports/ReportLayout.h"
#include "reports/ReportPainter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Row source that makes every value from the cursor m_row, so no database is needed. Surnames
// repeat every 997 rows and first names every 89. Row 3 gives Mem_No "1003", Surname "Surname3"
// and Sex "M", since 3 % 2 is 1. Any field not named here falls through to the last line, so
// Tel_Home, Tel_Work, CellPhone, Facsimile and E_Mail_Adr all show the same phone-style text, "011
// 555 1003" for row 3.
class MembersSource : public ReportSource {
public:
    explicit MembersSource(int count) : m_count(count) {}
    void first() override { m_row = 0; }
    void next() override { ++m_row; }
    bool eof() const override { return m_row >= m_count; }
    QString displayText(const QString &field, const QString &) const override
    {
        if (field == u"Mem_No")
            return QString::number(1000 + m_row);
        if (field == u"Surname")
            return QStringLiteral("Surname%1").arg(m_row % 997);
        if (field == u"First")
            return QStringLiteral("First%1").arg(m_row % 89);
        if (field == u"Sex")
            return m_row % 2 ? QStringLiteral("M") : QStringLiteral("F");
        if (field == u"Type")
            return QStringLiteral("SEN");
        return QStringLiteral("011 555 %1").arg(1000 + m_row % 9000);
    }
    // Every field returns an empty QVariant, so the listing has no numeric values.
    QVariant numericValue(const QString &) const override { return {}; }
    int rowCount() const override { return m_count; }

private:
    int m_count;
    int m_row = 0;
};

}  // namespace

int main(int argc, char **argv)
{
    // The platform plugin is chosen when QGuiApplication is constructed, so the variable must be
    // set before that line. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    MembersSource source(5000);
    Report report;
    // The report holds only a pointer, so `source` must outlive the layout run below.
    report.source = &source;
    FixedReport::setupFrame(report, QStringLiteral("Club - Membership Details"), QString(), PageOrientation::Landscape,
                            DateTime(46000.5));
    // Each entry gives a field, a heading and a width, and only Mem_No is right-aligned. The
    // widths add up to 900: 120 + 100 + 50 + 40 + 30 + 4 × 90 + 200.
    FixedReport::addColumns(report, {{QStringLiteral("Surname"), QStringLiteral("Surname"), 120},
                                     {QStringLiteral("First"), QStringLiteral("First"), 100},
                                     {QStringLiteral("Mem_No"), QStringLiteral("Mem_No"), 50, TextAlign::Right},
                                     {QStringLiteral("Type"), QStringLiteral("Type"), 40},
                                     {QStringLiteral("Sex"), QStringLiteral("Sex"), 30},
                                     {QStringLiteral("Tel_Home"), QStringLiteral("Home"), 90},
                                     {QStringLiteral("Tel_Work"), QStringLiteral("Work"), 90},
                                     {QStringLiteral("CellPhone"), QStringLiteral("Cell"), 90},
                                     {QStringLiteral("Facsimile"), QStringLiteral("Fax"), 90},
                                     {QStringLiteral("E_Mail_Adr"), QStringLiteral("EMail"), 200}});
    // The PDF goes into a temporary directory that is removed with `dir` when main returns.
    QTemporaryDir dir;
    QElapsedTimer timer;
    // One timer covers both phases, so totalMs includes layoutMs rather than timing the PDF alone.
    timer.start();
    const LaidOutReport laidOut = ReportLayout::run(report);
    const qint64 layoutMs = timer.elapsed();
    const bool ok = ReportPainter::writePdf(laidOut, dir.filePath(QStringLiteral("listing.pdf")));
    const qint64 totalMs = timer.elapsed();
    // The timings are printed even when writing fails. The exit code alone reports the failure, as
    // 1.
    std::printf("5000-member listing: %zu pages, layout %lld ms, layout and PDF %lld ms%s\n", laidOut.pages.size(),
                static_cast<long long>(layoutMs), static_cast<long long>(totalMs), ok ? "" : " (PDF failed)");
    return ok ? 0 : 1;
}
