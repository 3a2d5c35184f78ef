#pragma once

#include <QString>

class QWidget;

// The save dialog of the Excel exports: "Select Path to Save File", workbooks only, the
// extension ".xlsx" added when missing, a question before an existing file is replaced. Returns
// the chosen file, or an empty text when cancelled.
QString AskExcelSaveFile(QWidget *parent, const QString &proposedName, const QString &startFolder);
