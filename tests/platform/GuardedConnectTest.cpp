#include "platform/GuardedConnect.h"

#include "support/SourceLines.h"

#include <QItemSelectionModel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records what reaches the handler, and puts the previous handler back at the end.
class SeenExceptions {
public:
    SeenExceptions()
        : m_previous(SlotExceptions::setHandler([this](std::exception_ptr error, const QString &sender) {
              try {
                  std::rethrow_exception(error);
              } catch (const std::exception &e) {
                  seen.push_back(sender.toStdString() + ": " + e.what());
              }
          }))
    {
    }
    ~SeenExceptions() { SlotExceptions::setHandler(std::move(m_previous)); }
    std::vector<std::string> seen;

private:
    SlotExceptions::Handler m_previous;
};

}  // namespace

TEST(GuardedConnect, WhatASlotThrowsReachesTheHandlerWithTheSendersClassAndTheOtherSlotsStillRun)
{
    SeenExceptions handler;
    QPushButton button;
    QObject context;
    std::vector<std::string> calls;
    // Slots that take none, or all, of the signal's arguments.
    connectGuarded(&button, &QPushButton::clicked, &context, [&] {
        calls.push_back("first");
        throw std::runtime_error("the first slot failed");
    });
    connectGuarded(&button, &QPushButton::clicked, &context,
                   [&](bool checked) { calls.push_back(checked ? "second checked" : "second"); });
    button.click();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(handler.seen, std::vector<std::string>{"QPushButton: the first slot failed"});

    // A member function of the context, and a connection without one, which belongs to the sender.
    QTimer timer;
    timer.start(60000);
    connectGuarded(&button, &QPushButton::clicked, &timer, &QTimer::stop);
    connectGuarded(&button, &QPushButton::clicked, [&] { calls.push_back("own"); });
    // A connection ends with its context.
    {
        QObject gone;
        connectGuarded(&button, &QPushButton::clicked, &gone, [&] { calls.push_back("gone"); });
    }
    calls.clear();
    button.click();
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "own"}));
    EXPECT_EQ(handler.seen.size(), 2u);
}

TEST(GuardedConnect, ASlotTakesTheLeadingArgumentsOfItsSignal)
{
    SeenExceptions handler;
    QStandardItemModel model(3, 1);
    QItemSelectionModel selection(&model);
    QObject context;
    std::vector<int> rows;
    connectGuarded(&selection, &QItemSelectionModel::currentRowChanged, &context,
                   [&](const QModelIndex &current) { rows.push_back(current.row()); });
    connectGuarded(&selection, &QItemSelectionModel::currentRowChanged, &context,
                   [&](const QModelIndex &current, const QModelIndex &previous) {
                       rows.push_back(10 * current.row() + previous.row());
                   });
    selection.setCurrentIndex(model.index(2, 0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(rows, (std::vector<int>{2, 19}));
    EXPECT_TRUE(handler.seen.empty());
}

// The windows (src/<layer>/ui) and the programs (src/app/main) connect their slots only through
// connectGuarded, so that no exception a slot throws unwinds through the event loop.
TEST(GuardedConnect, EveryWindowConnectsItsSlotsThroughTheGuard)
{
    // A plain connect, or a menu entry given its slot directly (addAction with a receiver).
    static const QRegularExpression plain(QStringLiteral(
        "(?<![A-Za-z_:])connect\\(|QObject::connect\\(|addAction\\([^()]*(\\([^()]*\\))?\\s*,\\s*(this|m_\\w+|&\\w+)\\s*,"));
    QStringList faults;
    const int files = forEachSourceLine([&](const QString &file, int line, const QString &text) {
        const bool window = file.contains(QStringLiteral("/ui/")) || file.startsWith(QStringLiteral("app/main/"));
        if (window && !text.trimmed().startsWith(QStringLiteral("//")) && plain.match(text).hasMatch())
            faults << QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(text.trimmed());
    });
    EXPECT_GT(files, 0);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// The logic connects through connectGuarded too, except where the sender emits inside a call of
// its own that gets back what the slot throws (a dataset's signals); the function with such a
// plain connect says so in a comment above it ("Unguarded: ...").
TEST(GuardedConnect, TheLogicConnectsThroughTheGuardOrSaysWhyNot)
{
    static const QRegularExpression plain(QStringLiteral("(?<![\\w:.>])connect\\([^;]*,|QObject::connect\\("));
    QStringList faults;
    QString file;
    bool reasonGiven = false;  // in the function read so far
    const int files = forEachSourceLine([&](const QString &path, int line, const QString &text) {
        if (path != file || text == QStringLiteral("}")) {
            file = path;
            reasonGiven = false;
        }
        const QString trimmed = text.trimmed();
        if (trimmed.startsWith(QStringLiteral("//"))) {
            reasonGiven = reasonGiven || trimmed.contains(QStringLiteral("Unguarded: "));
            return;
        }
        const bool logic = !path.contains(QStringLiteral("/ui/")) && !path.startsWith(QStringLiteral("app/main/"))
                           && path != QStringLiteral("platform/GuardedConnect.h");
        if (logic && !reasonGiven && plain.match(text).hasMatch())
            faults << QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(trimmed);
    });
    EXPECT_GT(files, 0);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}
