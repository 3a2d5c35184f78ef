#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

// One member's row of CLUBLIST as the sessions and their charging read it: the first row with the
// member number, read fresh from the database without moving any cursor of the data module (the
// office may be editing the register meanwhile).
struct ClubMember {
    qint64 Id = 0;
    int MemNo = 0;
    QString First;
    QString Surname;
    double Credit = 0;     // "S_Credit", the lights balance
    double MinCredit = 0;  // "Min_Credit"
    double Discount = 0;   // "S_Discount", percent

    // The first CLUBLIST row with this "Mem_No"; none when there is none. Throws DatabaseError
    // when the database cannot be read.
    static std::optional<ClubMember> Find(const QSqlDatabase &db, int memberNo);
    // The row with this "Id".
    static std::optional<ClubMember> FindById(const QSqlDatabase &db, qint64 id);

    // The first character of "First", a blank and "Surname", trimmed; "?" when that is empty.
    QString MemberName() const;
    // The same without the "?" (the court captions show an empty name).
    QString Initials() const;
};
