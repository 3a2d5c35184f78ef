/*
 * Writes an .xlsx workbook through libxlsxwriter on a thread of its own. The caller's cell writes
 * are collected as commands into batches of 4096, with at most 8 batches queued, and the writer
 * thread applies them in order to the library's workbook. begin() must come first and starts the
 * thread, and addSheet() must come before a sheet's cells, because cells written while no sheet
 * exists are dropped. save() and discard() both end the thread through finish(). The library
 * writes to a .part file beside the target: save() renames it over the target only when no step
 * failed, and discard() deletes it.
 */
#include "reports/ExcelWorkbook.h"

#include "platform/EventWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// One queued step for the writer thread: either a sheet to start or a cell to write, with row and
// column counted from 0; `number` holds the value of a Number cell or the day count of a Date
// cell.
struct ExcelWorkbook::Command {
    enum class Op { Sheet, Text, BoldText, Number, Date };
    Op op;
    int row = 0;
    int column = 0;
    double number = 0;
    QByteArray text;  // UTF-8: a cell's text or a sheet's name
};

// State shared by the caller's thread and the writer; the queue and the flags below are read and
// written only under `mutex`, and `changed` signals both a new batch and a freed queue slot.
struct ExcelWorkbook::Impl {
    lxw_workbook *workbook = nullptr;
    lxw_format *bold = nullptr;
    lxw_format *date = nullptr;
    QByteArray tmpDir;

    // The writer thread and the batches of cells handed to it. Only the writer touches the
    // library's workbook while it runs.
    std::thread writer;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<Command>> queue;
    std::vector<Command> batch;  // being filled by the caller
    bool finishing = false;      // no more batches come
    bool abandon = false;        // drop what is still queued
    bool done = false;           // the writer closed the workbook
    lxw_error closed = LXW_NO_ERROR;
};

namespace {
constexpr int kMaxSheetName = 31;
const QString kForbidden = QStringLiteral("[]:*?/\\");
// At most 8 queued batches of 4096 cells (32768 cells) wait in memory, plus the one being filled;
// beyond that the caller blocks in handOver().
constexpr size_t kBatchCells = 4096;  // cells handed to the writer at a time
constexpr size_t kQueuedBatches = 8;  // batches waiting at most: the memory stays bounded
}  // namespace

ExcelWorkbook::ExcelWorkbook() : d(std::make_unique<Impl>()) {}

ExcelWorkbook::~ExcelWorkbook()
{
    discard();
}

bool ExcelWorkbook::isOpen() const
{
    return m_open;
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
    // A .part file left from an earlier run is removed so the library starts from nothing.
    QFile::remove(m_partName);
    // Temporary row files go beside the target, where there is room for the workbook anyway.
    d->tmpDir = QFile::encodeName(target.absolutePath());
    lxw_workbook_options options{};
    // In constant memory the library flushes each row once a later row is started, which is why
    // the rows of a sheet must come in order.
    options.constant_memory = LXW_TRUE;
    // tmpDir is kept in Impl rather than a local, so the pointer given in the options stays valid
    // for as long as the workbook exists.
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
    d->queue.clear();
    d->batch.clear();
    d->batch.reserve(kBatchCells);
    // The flags are reset before the thread starts, because the writer reads them from its first
    // wait onward.
    d->finishing = d->abandon = d->done = false;
    d->closed = LXW_NO_ERROR;
    m_open = true;
    d->writer = std::thread([this] { runWriter(); });
    return true;
}

void ExcelWorkbook::runWriter()
{
    lxw_worksheet *sheet = nullptr;
    for (;;) {
        std::vector<Command> commands;
        {
            std::unique_lock lock(d->mutex);
            // The writer sleeps until a batch is queued or finish() is called, and it leaves the
            // loop only when finishing with an empty queue, so every handed-over batch is written
            // unless the export is abandoned.
            d->changed.wait(lock, [this] { return !d->queue.empty() || d->finishing; });
            if (d->abandon)
                d->queue.clear();
            if (d->queue.empty())
                break;
            commands = std::move(d->queue.front());
            d->queue.pop_front();
        }
        // Wakes a caller blocked in handOver(), now that a queue slot is free.
        d->changed.notify_all();
        for (const Command &c : commands) {
            if (c.op == Command::Op::Sheet) {
                sheet = workbook_add_worksheet(d->workbook, c.text.constData());
                if (!sheet)
                    noteFailure(LXW_ERROR_MEMORY_MALLOC_FAILED, "adding the sheet");
                continue;
            }
            // Cells that come before the first sheet, or after a sheet that could not be added,
            // are skipped.
            if (!sheet)
                continue;
            const auto row = lxw_row_t(c.row);
            const auto column = lxw_col_t(c.column);
            switch (c.op) {
            case Command::Op::Text:
            case Command::Op::BoldText:
                // noteFailure() keeps only the first failing call, and writing goes on after it.
                noteFailure(worksheet_write_string(sheet, row, column, c.text.constData(),
                                                   c.op == Command::Op::BoldText ? d->bold : nullptr),
                            "writing a text cell");
                break;
            case Command::Op::Number:
                noteFailure(worksheet_write_number(sheet, row, column, c.number, nullptr), "writing a number cell");
                break;
            case Command::Op::Date:
                noteFailure(worksheet_write_number(sheet, row, column, c.number, d->date), "writing a date cell");
                break;
            case Command::Op::Sheet:
                break;
            }
        }
    }
    // Closing writes the package into the .part file and frees the library's workbook; its result
    // reaches the caller through finish().
    const lxw_error closed = workbook_close(d->workbook);
    {
        std::lock_guard lock(d->mutex);
        d->closed = closed;
        d->done = true;
    }
    d->changed.notify_all();
}

void ExcelWorkbook::push(Command command)
{
    if (!m_open)
        return;
    d->batch.push_back(std::move(command));
    if (d->batch.size() >= kBatchCells)
        handOver();
}

void ExcelWorkbook::handOver()
{
    if (d->batch.empty())
        return;
    {
        std::unique_lock lock(d->mutex);
        // Blocks while 8 batches are waiting, so a fast reader cannot run ahead of the writer
        // without bound.
        d->changed.wait(lock, [this] { return d->queue.size() < kQueuedBatches; });
        d->queue.push_back(std::move(d->batch));
    }
    d->changed.notify_all();
    // The moved-from vector is replaced and reserved again, so the next batch starts empty with
    // room for 4096 cells.
    d->batch = {};
    d->batch.reserve(kBatchCells);
}

int ExcelWorkbook::finish(bool abandon)
{
    // A save flushes the partly filled batch, while an abandon drops it.
    if (!abandon)
        handOver();
    d->batch.clear();
    {
        std::unique_lock lock(d->mutex);
        d->finishing = true;
        d->abandon = abandon;
        d->changed.notify_all();
        // Writing the package of a long sheet takes a while: while a workbook is saved, timers
        // and sockets are served meanwhile (not while one is dropped, which may be on the way out).
        while (!d->changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return d->done; })) {
            if (abandon)
                continue;
            lock.unlock();
            {
                const EventWait serving;
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
            lock.lock();
        }
    }
    // Once the writer has set done it only has to return, and after join() m_failed and m_failure
    // can be read without the lock.
    d->writer.join();
    d->workbook = nullptr;
    d->bold = d->date = nullptr;
    m_open = false;
    return d->closed;
}

QString ExcelWorkbook::LegalSheetName(const QString &wanted, const QStringList &taken)
{
    QString name;
    for (const QChar ch : wanted)
        name += kForbidden.contains(ch) ? QChar(u'_') : ch;
    name = name.trimmed();
    // Leading apostrophes are removed before the cut to 31 characters and trailing ones after it,
    // so "'Report'" becomes "Report".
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
    // For example, "Members" with "members" already taken gives "Members (2)"; for a 31-character
    // name the suffix " (2)" is 4 characters, so the name is cut to 27 before the suffix is added.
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
    push({Command::Op::Sheet, 0, 0, 0, name.toUtf8()});
    return name;
}

void ExcelWorkbook::noteFailure(int code, const char *what)
{
    // Zero means success and is ignored, and every failure after the first is ignored too, so the
    // message names the first step that failed, as in "writing a text cell failed: " followed by
    // the library's text.
    if (code == LXW_NO_ERROR || m_failed)
        return;
    m_failed = true;
    m_failure = QStringLiteral("%1 failed: %2")
                    .arg(QString::fromLatin1(what), QString::fromUtf8(lxw_strerror(lxw_error(code))));
}

void ExcelWorkbook::writeText(int row, int column, const QString &text, bool bold)
{
    push({bold ? Command::Op::BoldText : Command::Op::Text, row, column, 0, text.toUtf8()});
}

void ExcelWorkbook::writeInteger(int row, int column, qint64 value)
{
    writeNumber(row, column, double(value));
}

void ExcelWorkbook::writeNumber(int row, int column, double value)
{
    push({Command::Op::Number, row, column, value, {}});
}

// A fraction of 0.25 in `days` shows as 06:00 under the date format set in begin().
void ExcelWorkbook::writeDate(int row, int column, double days)
{
    push({Command::Op::Date, row, column, days, {}});
}

bool ExcelWorkbook::save(QString *error)
{
    if (!m_open) {
        if (error)
            *error = QStringLiteral("There is no workbook to write");
        return false;
    }
    // finish() ends the writer whether or not a cell failed; a failing close is recorded only when
    // no cell failed before it.
    noteFailure(finish(false), "writing the workbook");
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
    if (m_open) {
        // Closing is the only way to free the library's workbook; its file is then removed.
        finish(true);
        QFile::remove(m_partName);
    }
}
