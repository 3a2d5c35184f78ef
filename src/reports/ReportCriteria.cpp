/*
 * Compiles a user-defined report's criterion rows into one typed filter expression and the
 * readable criteria line. Build checks each row and turns comparison rows into Compare tokens,
 * bracket rows into Open/Close and joining words into And/Or. A recursive-descent Parser then
 * folds the tokens, with "and" binding tighter than "or", and refuses anything left over or
 * missing. ForReport reads a report's rows in Id order and marks the last one as ending the list.
 */
#include "reports/ReportCriteria.h"

#include "database/DatabaseError.h"
#include "database/FilterParser.h"

#include <QSqlError>
#include <QSqlQuery>

const QStringList ReportCriteria::kOperators = {QStringLiteral("<"),  QStringLiteral("<="), QStringLiteral("="),
                                                QStringLiteral(">="), QStringLiteral(">"),  QStringLiteral("<>")};

namespace {

// One unit of the criteria stream; `compare` is set only for Compare tokens.
struct Token {
    enum Type { Compare, Open, Close, And, Or } type = Compare;
    FilterExpr compare;
    int criterion = 0;  // from 1, for messages
};

[[noreturn]] void refuse(const QString &why)
{
    throw FilterError(QStringLiteral("The report criteria cannot be used: ") + why);
}

FilterExpr::Op comparison(const QString &op)
{
    static const FilterExpr::Op ops[] = {FilterExpr::Op::Lt, FilterExpr::Op::Le, FilterExpr::Op::Eq,
                                         FilterExpr::Op::Ge, FilterExpr::Op::Gt, FilterExpr::Op::Ne};
    // The table follows the order of kOperators, so an operator's index in that list picks its Op.
    // Only texts from kOperators may be passed, which Build checks before calling this.
    return ops[ReportCriteria::kOperators.indexOf(op)];
}

// Whether a logic word joins (and which way); refuses a word it does not know.
bool joining(const QString &logic, int criterion, Token::Type *type)
{
    const QString word = logic.trimmed().toUpper();
    // No token is made for these words. A criterion that follows then sits straight after the
    // previous one, and the parser refuses it.
    if (word.isEmpty() || word == QStringLiteral("END") || word == QStringLiteral("NONE"))
        return false;
    if (word == QStringLiteral("AND"))
        *type = Token::And;
    else if (word == QStringLiteral("OR"))
        *type = Token::Or;
    else
        refuse(
            QStringLiteral("criterion %1 has the joining word \"%2\" (use and, or or end)").arg(criterion).arg(logic));
    return true;
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    // Leftover tokens mean that a comparison followed another without a joining word, or that a
    // ")" stands unmatched.
    FilterExpr run()
    {
        FilterExpr e = parseOr();
        if (m_i < m_tokens.size())
            refuse(
                QStringLiteral("criterion %1 does not follow from the ones before it (a missing \"and\"/\"or\" or an "
                               "unmatched bracket)")
                    .arg(m_tokens[m_i].criterion));
        return e;
    }

private:
    // Each side of "or" is parsed as a whole "and" chain, so A or B and C becomes A or (B and C).
    FilterExpr parseOr()
    {
        FilterExpr e = parseAnd();
        while (accept(Token::Or))
            e = e || parseAnd();
        return e;
    }
    FilterExpr parseAnd()
    {
        FilterExpr e = parseFactor();
        while (accept(Token::And))
            e = e && parseFactor();
        return e;
    }
    FilterExpr parseFactor()
    {
        if (m_i >= m_tokens.size())
            refuse(QStringLiteral("the criteria end where a comparison or \"(\" is wanted"));
        // The token is consumed before its type is checked, so a refusal names the criterion that
        // stood in the way.
        const Token &t = m_tokens[m_i++];
        if (t.type == Token::Compare)
            return t.compare;
        if (t.type == Token::Open) {
            // A bracket holds a full or-expression, so brackets may nest to any depth.
            FilterExpr inner = parseOr();
            if (!accept(Token::Close))
                refuse(QStringLiteral("the bracket opened by criterion %1 is not closed").arg(t.criterion));
            return inner;
        }
        refuse(QStringLiteral("criterion %1 stands where a comparison or \"(\" is wanted").arg(t.criterion));
    }
    bool accept(Token::Type type)
    {
        if (m_i < m_tokens.size() && m_tokens[m_i].type == type) {
            ++m_i;
            return true;
        }
        return false;
    }

    std::vector<Token> m_tokens;
    size_t m_i = 0;
};

}  // namespace

ReportCriteria::Condition ReportCriteria::Build(const std::vector<ReportCriterion> &criteria,
                                                const QList<FieldDef> &sourceFields,
                                                const std::function<bool(const QString &field)> &hidden)
{
    Condition out;
    std::vector<Token> tokens;
    for (size_t i = 0; i < criteria.size(); ++i) {
        const ReportCriterion &c = criteria[i];
        const int n = int(i) + 1;
        const QString op = c.op.trimmed();
        // A "(" row carries no comparison and its logic word is never read, so the next row joins
        // straight inside the bracket.
        if (op == QStringLiteral("(")) {
            tokens.push_back({Token::Open, {}, n});
            out.text += QStringLiteral(" ( ");
            continue;
        }
        if (op == QStringLiteral(")")) {
            tokens.push_back({Token::Close, {}, n});
            out.text += QStringLiteral(" ) ");
        } else {
            if (!kOperators.contains(op))
                refuse(QStringLiteral("criterion %1 has the operator \"%2\"").arg(n).arg(c.op));
            const FieldDef *field = nullptr;
            // Only data fields of the source qualify. Names match case-insensitively, and the last
            // match wins because the loop does not stop.
            for (const FieldDef &f : sourceFields)
                if (f.role == FieldRole::Data && f.name.compare(c.fieldName, Qt::CaseInsensitive) == 0)
                    field = &f;
            if (!field)
                refuse(
                    c.fieldName.isEmpty()
                        ? QStringLiteral("criterion %1 has no field (its field is no longer in the list of fields)")
                              .arg(n)
                        : QStringLiteral("criterion %1 names the field \"%2\", which this report's table does not have")
                              .arg(n)
                              .arg(c.fieldName));
            if (hidden && hidden(field->name))
                refuse(QStringLiteral("criterion %1 tests the field \"%2\", which your user level may not see")
                           .arg(n)
                           .arg(field->name));
            QVariant value;
            try {
                // A value that does not convert for its field's kind is reported as a FilterError
                // that names the criterion.
                value = FilterParser::convertValue(c.value, *field);
            } catch (const DatabaseError &e) {
                refuse(QStringLiteral("criterion %1: %2").arg(n).arg(QString::fromUtf8(e.what())));
            }
            tokens.push_back({Token::Compare, FilterExpr::compare(field->name, comparison(op), value), n});
            // The criteria line shows the dictionary's description rather than the field name, and
            // the value as typed.
            out.text += u' ' + c.description + u' ' + op + u' ' + c.value;
        }
        Token::Type join = Token::And;
        // The last row's logic word is never read, so whatever it says adds no token. For example,
        // rows A "or", B "and", C "end" give A Or B And C.
        if (i + 1 < criteria.size() && joining(c.logic, n, &join)) {
            tokens.push_back({join, {}, n});
            out.text += u' ' + c.logic.trimmed() + u' ';
        }
    }
    if (!tokens.empty())
        out.filter = Parser(std::move(tokens)).run();
    out.text = out.text.trimmed();
    return out;
}

std::vector<ReportCriterion> ReportCriteria::ForReport(QSqlDatabase db, qint64 reportId)
{
    std::vector<ReportCriterion> out;
    std::vector<qint64> ids;
    QSqlQuery q(db);
    // The left join keeps a criterion whose dictionary row is gone. Its field name then reads as
    // empty, and Build refuses it.
    q.prepare(QStringLiteral("SELECT c.\"Id\", d.\"Field Name\", d.\"Field Description\", c.\"Operator\", c.\"Value\", "
                             "c.\"Logic\" FROM \"Report Criteria\" c LEFT JOIN \"Database Fields\" d "
                             "ON d.\"Id\" = c.\"Field Id\" WHERE c.\"Report Id\" = ? ORDER BY c.\"Id\""));
    q.addBindValue(reportId);
    if (!q.exec())
        throw DatabaseError(QStringLiteral("The report criteria cannot be read: ") + q.lastError().text());
    while (q.next()) {
        ids.push_back(q.value(0).toLongLong());
        out.push_back({q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), q.value(4).toString(),
                       q.value(5).toString()});
    }
    // Finishing releases the result set before the update below runs on the same connection.
    q.finish();
    // An empty list is left as it is. Otherwise the in-memory last row is set to "end" as well,
    // whether or not the store succeeds.
    if (!out.empty() && out.back().logic.compare(QStringLiteral("end"), Qt::CaseInsensitive) != 0) {
        out.back().logic = QStringLiteral("end");
        QSqlQuery store(db);
        store.prepare(QStringLiteral("UPDATE \"Report Criteria\" SET \"Logic\" = 'end' WHERE \"Id\" = ?"));
        store.addBindValue(ids.back());
        store.exec();  // a mark for the editor only: the condition above does not depend on it
    }
    return out;
}
