#include "reports/ExcelWorkbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>

struct ExcelWorkbook::Impl {
    lxw_workbook *workbook = nullptr;
    lxw_worksheet *sheet = nullptr;
    lxw_format *bold = nullptr;
    lxw_format *date = nullptr;
    QByteArray tmpDir;
};

namespace {
constexpr int kMaxSheetName = 31;
const QString kForbidden = QStringLiteral("[]:*?/\\");
}

ExcelWorkbook::ExcelWorkbook() : d(std::make_unique<Impl>()) {}

ExcelWorkbook::~ExcelWorkbook()
{
    discard();
}

bool ExcelWorkbook::isOpen() const
{
    return d->workbook != nullptr;
}

bool ExcelWorkbook::begin(const QString &fileName, QString *error)
{
    discard();
    m_fileName = fileName;
    m_partName = fileName + QStringLiteral(".part");
    m_sheetNames.clear();
    m_failed = false;
    m_failure.clear();
    const QFileInfo target(fileName);
    if (!target.absoluteDir().exists()) {
        if (error)
            *error = QStringLiteral("The folder %1 does not exist").arg(target.absolutePath());
        return false;
    }
    QFile::remove(m_partName);
    // Temporary row files go beside the target, where there is room for the workbook anyway.
    d->tmpDir = QFile::encodeName(target.absolutePath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = d->tmpDir.data();
    d->workbook = workbook_new_opt(QFile::encodeName(m_partName).constData(), &options);
    if (!d->workbook) {
        if (error)
            *error = QStringLiteral("The workbook %1 cannot be made").arg(fileName);
        return false;
    }
    d->bold = workbook_add_format(d->workbook);
    format_set_bold(d->bold);
    format_set_font_size(d->bold, 10);
    d->date = workbook_add_format(d->workbook);
    format_set_num_format(d->date, "dd/mm/yyyy hh:mm");
    return true;
}

QString ExcelWorkbook::LegalSheetName(const QString &wanted, const QStringList &taken)
{
    QString name;
    for (const QChar ch : wanted)
        name += kForbidden.contains(ch) ? QChar(u'_') : ch;
    name = name.trimmed();
    while (name.startsWith(u'\''))
        name.remove(0, 1);
    name = name.left(kMaxSheetName);
    while (name.endsWith(u'\''))
        name.chop(1);
    if (name.isEmpty())
        name = QStringLiteral("Sheet");
    auto isTaken = [&taken](const QString &n) {
        return std::any_of(taken.begin(), taken.end(),
                           [&n](const QString &t) { return t.compare(n, Qt::CaseInsensitive) == 0; });
    };
    QString candidate = name;
    for (int i = 2; isTaken(candidate); ++i) {
        const QString suffix = QStringLiteral(" (%1)").arg(i);
        candidate = name.left(kMaxSheetName - int(suffix.size())) + suffix;
    }
    return candidate;
}

QString ExcelWorkbook::addSheet(const QString &wanted)
{
    const QString name = LegalSheetName(wanted, m_sheetNames);
    m_sheetNames << name;
    if (d->workbook) {
        d->sheet = workbook_add_worksheet(d->workbook, name.toUtf8().constData());
        if (!d->sheet)
            noteFailure(LXW_ERROR_MEMORY_MALLOC_FAILED, "adding the sheet");
    }
    return name;
}

void ExcelWorkbook::noteFailure(int code, const char *what)
{
    if (code == LXW_NO_ERROR || m_failed)
        return;
    m_failed = true;
    m_failure = QStringLiteral("%1 failed: %2").arg(QString::fromLatin1(what),
                                                    QString::fromUtf8(lxw_strerror(lxw_error(code))));
}

void ExcelWorkbook::writeText(int row, int column, const QString &text, bool bold)
{
    if (!d->sheet)
        return;
    noteFailure(worksheet_write_string(d->sheet, lxw_row_t(row), lxw_col_t(column), text.toUtf8().constData(),
                                       bold ? d->bold : nullptr),
                "writing a text cell");
}

void ExcelWorkbook::writeInteger(int row, int column, qint64 value)
{
    writeNumber(row, column, double(value));
}

void ExcelWorkbook::writeNumber(int row, int column, double value)
{
    if (!d->sheet)
        return;
    noteFailure(worksheet_write_number(d->sheet, lxw_row_t(row), lxw_col_t(column), value, nullptr),
                "writing a number cell");
}

void ExcelWorkbook::writeDate(int row, int column, double days)
{
    if (!d->sheet)
        return;
    noteFailure(worksheet_write_number(d->sheet, lxw_row_t(row), lxw_col_t(column), days, d->date),
                "writing a date cell");
}

bool ExcelWorkbook::save(QString *error)
{
    if (!d->workbook) {
        if (error)
            *error = QStringLiteral("There is no workbook to write");
        return false;
    }
    const lxw_error closed = workbook_close(d->workbook);
    d->workbook = nullptr;
    d->sheet = nullptr;
    noteFailure(closed, "writing the workbook");
    if (m_failed) {
        QFile::remove(m_partName);
        if (error)
            *error = m_failure;
        return false;
    }
    // rename() replaces an existing workbook in one step.
    if (::rename(QFile::encodeName(m_partName).constData(), QFile::encodeName(m_fileName).constData()) != 0) {
        QFile::remove(m_partName);
        if (error)
            *error = QStringLiteral("The workbook could not be put in place as %1").arg(m_fileName);
        return false;
    }
    return true;
}

void ExcelWorkbook::discard()
{
    if (d->workbook) {
        // Closing is the only way to free the library's workbook; its file is then removed.
        workbook_close(d->workbook);
        d->workbook = nullptr;
        d->sheet = nullptr;
        QFile::remove(m_partName);
    }
}
