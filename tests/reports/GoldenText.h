#pragma once

// Golden files of the report tests (tests/reports/golden) and the text of a report's PDF as
// pdftotext -layout reads it. TESSORAN_UPDATE_GOLDEN=1 writes the expectations anew (look at the
// differences before committing them).

#include "reports/ReportLayout.h"
#include "reports/ReportPainter.h"
#include "support/HangBound.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline void compareGolden(const QString &name, const QString &actual)
{
    const QString path = QStringLiteral(TESSORAN_TEST_SOURCE "/reports/golden/") + name;
    if (qEnvironmentVariableIsSet("TESSORAN_UPDATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(actual.toUtf8());
        return;
    }
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << "missing " << path.toStdString();
    EXPECT_EQ(QString::fromUtf8(in.readAll()).toStdString(), actual.toStdString()) << name.toStdString();
}

inline QString pdfText(const LaidOutReport &report)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    if (!ReportPainter::writePdf(report, pdf))
        return QStringLiteral("(no PDF)");
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    finishedInTime(p);
    return QString::fromUtf8(p.readAllStandardOutput());
}
