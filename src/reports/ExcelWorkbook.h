#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// An Excel workbook (.xlsx) written sheet by sheet and row by row, with the cells the exports
// write: texts, whole numbers, floating-point numbers and dates. Rows are written in constant
// memory (each row goes to a temporary file once the next row starts), so an export of many
// rows needs no more memory than one of a few. Rows of a sheet must be written in order.
//
// The workbook is written to a temporary file beside the target and renamed over it only when
// complete: a failed or abandoned export never leaves a file that looks like a whole workbook.
//
// The cells go to the file on a writer thread of the workbook's own, in the order they were
// given, while the caller reads its next rows; a failure of a cell write is reported by save().
// save() waits for the writer while the program's timers and sockets go on being served.
class ExcelWorkbook {
public:
    ExcelWorkbook();
    ~ExcelWorkbook();
    ExcelWorkbook(const ExcelWorkbook &) = delete;
    ExcelWorkbook &operator=(const ExcelWorkbook &) = delete;

    // Starts a new, empty workbook for `fileName` (any previous unsaved one is discarded).
    // False (with the reason in `error`) when the file cannot be prepared.
    bool begin(const QString &fileName, QString *error);
    bool isOpen() const;
    QString fileName() const { return m_fileName; }

    // Adds a sheet after the last one and makes it the sheet written to; its name is `wanted`
    // made legal and unique (LegalSheetName). Returns the name given.
    QString addSheet(const QString &wanted);
    int sheetCount() const { return int(m_sheetNames.size()); }

    // Cells of the current sheet, rows and columns counted from 0.
    void writeText(int row, int column, const QString &text, bool bold = false);
    void writeInteger(int row, int column, qint64 value);
    void writeNumber(int row, int column, double value);
    // A date cell: `days` counted from 1899-12-30 (the fraction is the time of day).
    void writeDate(int row, int column, double days);

    // Writes the workbook and puts it in place. False (with the reason) when any part failed;
    // the target is then untouched.
    bool save(QString *error);
    // Drops the workbook without writing it.
    void discard();

    // An Excel sheet name: at most 31 characters, none of []:*?/\, not empty, not starting or
    // ending with an apostrophe, and unlike any of `taken` (without regard to case; a number
    // in brackets is added where needed).
    static QString LegalSheetName(const QString &wanted, const QStringList &taken);

private:
    struct Impl;
    struct Command;
    std::unique_ptr<Impl> d;
    QString m_fileName;
    QString m_partName;
    QStringList m_sheetNames;
    bool m_open = false;
    // Set by the writer thread; read once it has ended.
    bool m_failed = false;
    QString m_failure;
    void noteFailure(int code, const char *what);
    void push(Command command);
    void handOver();
    // Ends the writer thread, which closes the library's workbook (and so writes its file);
    // `abandon`: the cells still queued are dropped. Returns the close's result.
    int finish(bool abandon);
    void runWriter();
};
