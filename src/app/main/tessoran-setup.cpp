// tessoran-setup DIR [--operator NAME] [--password-stdin] [--demo]
//                    [--postgres HOST:PORT/NAME [--user USER] [--master STATION]]
// tessoran-setup --move-to-postgres HOST:PORT/NAME [--user USER] [--master STATION] DIR
//
// Makes a new club data folder for the program. With --postgres the club's databases are made on
// that PostgreSQL server instead (in its existing, empty database NAME; HOST may be a socket
// folder) and the folder gets the settings file that points the stations there. No password is
// asked for the server: libpq takes it from ~/.pgpass or PGPASSWORD. The first operator (level 0) gets the name and
// password given: asked on the terminal (the password without echo), or from --operator and a
// password read as one line from standard input for scripts. With --demo and no password given,
// a random password is made and printed once.
//
// --move-to-postgres moves the existing SQLite club of DIR into the server's empty database with
// every row (PostgresMove); the stations must be stopped. The SQLite files stay, unused.
//
// Exit codes: 0 made, 1 failed, 2 wrong arguments or input, 3 the folder already holds a club
// database (nothing changed).

#include "app/DemoHistory.h"
#include "app/NewClubSetup.h"
#include "app/SingleInstance.h"
#include "app/StationApp.h"
#include "backup/PostgresMove.h"
#include "database/ClubFolderCreator.h"
#include "platform/Clock.h"
#include "platform/PrivateFiles.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

enum ExitCode { kMade = 0, kFailed = 1, kBadInput = 2, kRefused = 3 };

const QString kDemoOperator = QStringLiteral("Demo");

void complain(const QString &text)
{
    QTextStream(stderr) << "tessoran-setup: " << text << Qt::endl;
}

// Says why nothing was made; the exit code for it.
int refuse(ClubFolderCreator::Outcome outcome, const QString &message)
{
    complain(message);
    switch (outcome) {
    case ClubFolderCreator::Outcome::InvalidRequest:
        return kBadInput;
    case ClubFolderCreator::Outcome::FolderHoldsDatabase:
        return kRefused;
    case ClubFolderCreator::Outcome::Created:
    case ClubFolderCreator::Outcome::Failed:
        break;
    }
    return kFailed;
}

// Reads one line from standard input without its line end; false at end of input.
bool readLine(QString *line)
{
    std::string text;
    if (!std::getline(std::cin, text))
        return false;
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    *line = QString::fromStdString(text);
    return true;
}

// Asks on the terminal; the answer is not echoed when `secret` is set.
bool ask(const QString &prompt, bool secret, QString *answer)
{
    QTextStream(stderr) << prompt << Qt::flush;
    termios saved{};
    const bool hideEcho = secret && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (hideEcho) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool ok = readLine(answer);
    if (hideEcho)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return ok;
}

// A password for the demo operator: 14 characters from 32 letters and digits that are not easily
// mistaken for each other (about 70 bits).
QString generatePassword()
{
    static const QString alphabet = QStringLiteral("abcdefghjkmnpqrstuvwxyz23456789");
    QString password;
    for (int i = 0; i < 14; ++i)
        password += alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size()))));
    return password;
}

// --move-to-postgres: moves the SQLite club of `folder` into the server's database.
int moveToPostgres(const QString &serverText, const QString &user, const QString &master, const QString &folder)
{
    PostgresServer server;
    QString error;
    if (!PostgresServer::parse(serverText, &server, &error)) {
        complain(error);
        return kBadInput;
    }
    server.user = user;
    server.master = master.trimmed().toUpper();
    PostgresMove::Options options;
    options.programRunning = [](const QString &dataFolder) {
        return SingleInstance(StationApp::kTitle, dataFolder).heldElsewhere();
    };
    PostgresMove move([](const QString &line) { QTextStream(stdout) << line << Qt::endl; }, options);
    QString message;
    const PostgresMove::Outcome outcome = move.move(folder, server, &message);
    if (outcome == PostgresMove::Outcome::Moved) {
        QTextStream(stdout) << message << Qt::endl;
        return kMade;
    }
    complain(message);
    return outcome == PostgresMove::Outcome::Refused ? kRefused : kFailed;
}

// The days of history the demo club is made with.
constexpr int kDemoHistoryDays = 35;

// The report dictionary of a new club, and the demo's history. The club stays made when a step
// fails: the message says what to do.
bool completeClub(const ClubFolderCreator::Request &request, ManualClock &clock, DateTime now)
{
    NewClubSetup setup(request.folder, clock, request.operatorName.trimmed());
    QString error;
    if (!setup.opened(&error)) {
        complain(QStringLiteral("the club was made but could not be opened to finish it: ") + error);
        return false;
    }
    if (!setup.fillReportDictionary(&error)) {
        complain(QStringLiteral("the club was made, but its report dictionary could not be filled (%1); run "
                                "\"Update Fields\" on the configuration's \"Field Settings\" page.")
                     .arg(error));
        return false;
    }
    if (request.demo && !DemoHistory(setup.app(), clock).write(now, &error)) {
        complain(QStringLiteral("the demo club was made, but its history stopped: ") + error);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    // The club's files are its user's only.
    PrivateFiles::restrictNewFiles();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessoran-setup"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSORAN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Makes a new club data folder with Courts.db and Status.db."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("The club data folder to make."));
    const QCommandLineOption operatorOption(QStringLiteral("operator"),
                                            QStringLiteral("Name of the first operator (level 0)."),
                                            QStringLiteral("name"));
    const QCommandLineOption passwordStdinOption(QStringLiteral("password-stdin"),
                                                 QStringLiteral(
                                                     "Read the operator's password as one line from standard input."));
    const QCommandLineOption demoOption(QStringLiteral("demo"),
                                        QStringLiteral(
                                            "Add demo members, categories, named courts and booking times. Without "
                                            "a password given, the operator (\"Demo\" unless named) gets a random "
                                            "password that is printed once."));
    const QCommandLineOption postgresOption(QStringLiteral("postgres"),
                                            QStringLiteral(
                                                "Make the club on this PostgreSQL server and database (HOST:PORT/NAME; "
                                                "HOST may be a socket folder)."),
                                            QStringLiteral("server"));
    const QCommandLineOption userOption(QStringLiteral("user"),
                                        QStringLiteral("The PostgreSQL user (default: the login name)."),
                                        QStringLiteral("user"));
    const QCommandLineOption masterOption(QStringLiteral("master"),
                                          QStringLiteral(
                                              "The station that is master (default: the station on the server's PC)."),
                                          QStringLiteral("station"));
    const QCommandLineOption moveOption(
        QStringLiteral("move-to-postgres"),
        QStringLiteral("Move the existing SQLite club of the folder into this PostgreSQL server and database "
                       "(HOST:PORT/NAME) with every row; stop every station first."),
        QStringLiteral("server"));
    parser.addOptions(
        {operatorOption, passwordStdinOption, demoOption, postgresOption, userOption, masterOption, moveOption});
    if (!parser.parse(QCoreApplication::arguments())) {
        complain(parser.errorText());
        return kBadInput;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(kMade);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    const QStringList folders = parser.positionalArguments();
    if (folders.size() != 1) {
        complain(QStringLiteral("give exactly one club data folder (see --help)."));
        return kBadInput;
    }

    if (parser.isSet(moveOption)) {
        if (parser.isSet(postgresOption) || parser.isSet(operatorOption) || parser.isSet(demoOption)
            || parser.isSet(passwordStdinOption)) {
            complain(QStringLiteral("--move-to-postgres takes only --user and --master."));
            return kBadInput;
        }
        return moveToPostgres(parser.value(moveOption), parser.value(userOption), parser.value(masterOption),
                              folders.front());
    }

    // The folder is checked before anything is asked: a folder that already holds a club, or a
    // file in its place, is refused at once.
    QString refusal;
    if (const auto check = ClubFolderCreator::checkFolder(folders.front(), &refusal);
        check != ClubFolderCreator::Outcome::Created)
        return refuse(check, refusal);

    ClubFolderCreator::Request request;
    request.folder = folders.front();
    if (parser.isSet(postgresOption)) {
        QString error;
        if (!PostgresServer::parse(parser.value(postgresOption), &request.postgres, &error)) {
            complain(error);
            return kBadInput;
        }
        request.postgres.user = parser.value(userOption);
        request.postgres.master = parser.value(masterOption).trimmed().toUpper();
    } else if (parser.isSet(userOption) || parser.isSet(masterOption)) {
        complain(QStringLiteral("--user and --master go with --postgres."));
        return kBadInput;
    }
    request.demo = parser.isSet(demoOption);
    const bool interactive = isatty(STDIN_FILENO) != 0;
    bool passwordGenerated = false;

    if (parser.isSet(operatorOption)) {
        request.operatorName = parser.value(operatorOption);
    } else if (request.demo) {
        request.operatorName = kDemoOperator;
    } else if (parser.isSet(passwordStdinOption) || !interactive) {
        complain(QStringLiteral("name the first operator with --operator."));
        return kBadInput;
    } else if (!ask(QStringLiteral("Name of the first operator: "), false, &request.operatorName)) {
        complain(QStringLiteral("no operator name given."));
        return kBadInput;
    }

    if (parser.isSet(passwordStdinOption)) {
        if (!readLine(&request.operatorPassword)) {
            complain(QStringLiteral("no password on standard input."));
            return kBadInput;
        }
    } else if (request.demo) {
        request.operatorPassword = generatePassword();
        passwordGenerated = true;
    } else if (!interactive) {
        complain(QStringLiteral("no terminal to ask for the password; use --password-stdin."));
        return kBadInput;
    } else {
        QString again;
        if (!ask(QStringLiteral("Password: "), true, &request.operatorPassword)
            || !ask(QStringLiteral("Password again: "), true, &again)) {
            complain(QStringLiteral("no password given."));
            return kBadInput;
        }
        if (again != request.operatorPassword) {
            complain(QStringLiteral("the two passwords differ; nothing was made."));
            return kBadInput;
        }
    }

    // The demo club is made as it stood a few weeks ago and lives those weeks up to now.
    const DateTime now = SystemClock().now();
    ManualClock clock(request.demo ? now.date().addDays(-kDemoHistoryDays).addMinutes(7 * 60) : now);
    QString message;
    if (const auto outcome = ClubFolderCreator(clock).create(request, &message);
        outcome != ClubFolderCreator::Outcome::Created)
        return refuse(outcome, message);
    if (request.demo)
        QTextStream(stdout) << "Writing the demo club's last " << kDemoHistoryDays << " days ..." << Qt::endl;
    if (!completeClub(request, clock, now))
        return kFailed;

    QTextStream out(stdout);
    out << "Club data folder made: " << request.folder << Qt::endl;
    out << "First operator (level 0): " << request.operatorName.trimmed() << Qt::endl;
    if (passwordGenerated) {
        out << "Operator password (shown only this once, keep it): " << request.operatorPassword << Qt::endl;
    }
    return kMade;
}
