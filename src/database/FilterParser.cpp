/*
 * Turns a filter text into a FilterExpr by recursive descent with one token of lookahead.
 * advance() reads the next token from the shared position m_i into m_tok, and each parse step
 * checks m_tok before consuming it, so every step leaves m_tok on the first token it did not use.
 * parseOr calls parseAnd, which calls parsePrimary, so "and" binds tighter. parseComparison
 * resolves the field, reads the operator and value, and converts the value to the field's kind.
 * Every error goes through fail(), which throws FilterError quoting the whole text.
 */
#include "database/FilterParser.h"

#include "database/DatabaseError.h"
#include "database/FieldValue.h"

namespace {

// pos is where the token starts, used to quote the offending part of a malformed number.
struct Token {
    enum Type { End, Field, Word, Number, String, Op, LParen, RParen } type = End;
    QString text;
    int pos = 0;
};

class Parser {
public:
    Parser(const QString &text, const QList<FieldDef> &fields) : m_text(text), m_fields(fields) {}

    // The first advance loads the lookahead, and an empty or blank text yields End at once and so
    // an empty expression. Anything left after a full expression, such as a second ')', is
    // refused.
    FilterExpr run()
    {
        advance();
        if (m_tok.type == Token::End)
            return {};
        FilterExpr e = parseOr();
        if (m_tok.type != Token::End)
            fail(QStringLiteral("unexpected \"%1\"").arg(m_tok.text));
        return e;
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        throw FilterError(QStringLiteral("The filter \"%1\" cannot be used: %2").arg(m_text, what));
    }

    void advance()
    {
        const int n = int(m_text.size());
        while (m_i < n && m_text.at(m_i).isSpace())
            ++m_i;
        m_tok = Token();
        m_tok.pos = m_i;
        if (m_i >= n)
            return;
        const QChar c = m_text.at(m_i);
        // A bracketed name takes everything up to the next ']' as it stands, blanks included, so
        // [Day Of Week] gives "Day Of Week".
        if (c == u'[') {
            const int close = int(m_text.indexOf(u']', m_i + 1));
            if (close < 0)
                fail(QStringLiteral("a field name is not closed with \"]\""));
            m_tok.type = Token::Field;
            m_tok.text = m_text.mid(m_i + 1, close - m_i - 1);
            m_i = close + 1;
            return;
        }
        if (c == u'\'') {
            QString s;
            int j = m_i + 1;
            for (;;) {
                if (j >= n)
                    fail(QStringLiteral("a text is not closed with a quote"));
                if (m_text.at(j) == u'\'') {
                    // Two quotes in a row stand for one quote inside the text. A lone quote ends
                    // it, and m_i moves past it.
                    if (j + 1 < n && m_text.at(j + 1) == u'\'') {
                        s += u'\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                s += m_text.at(j++);
            }
            m_tok.type = Token::String;
            m_tok.text = s;
            m_i = j + 1;
            return;
        }
        if (c == u'(' || c == u')') {
            m_tok.type = c == u'(' ? Token::LParen : Token::RParen;
            m_tok.text = c;
            ++m_i;
            return;
        }
        if (c == u'=' || c == u'<' || c == u'>') {
            QString op(c);
            if (m_i + 1 < n) {
                const QChar d = m_text.at(m_i + 1);
                // Only <=, <> and >= pair up. "=<" splits into "=" and "<", and the "<" then fails
                // where a value is expected.
                if ((c == u'<' && (d == u'=' || d == u'>')) || (c == u'>' && d == u'='))
                    op += d;
            }
            m_tok.type = Token::Op;
            m_tok.text = op;
            m_i += int(op.size());
            return;
        }
        // A sign or dot starts a number only when a digit or dot follows, so -5, +.5 and .5 are
        // numbers, while a lone - falls through to the final fail.
        if (c.isDigit()
            || ((c == u'-' || c == u'+' || c == u'.') && m_i + 1 < n
                && (m_text.at(m_i + 1).isDigit() || m_text.at(m_i + 1) == u'.'))) {
            int j = m_i + 1;
            while (j < n && (m_text.at(j).isDigit() || m_text.at(j) == u'.'))
                ++j;
            // An exponent is taken only when a digit follows the e and its optional sign.
            // Otherwise the e stays behind and the letter check below refuses it: "1e" fails with
            // unexpected "1e". Dots are gathered freely, so "1.2.3" becomes a token that the value
            // step rejects as not a number.
            if (j < n && (m_text.at(j) == u'e' || m_text.at(j) == u'E')) {
                int k = j + 1;
                if (k < n && (m_text.at(k) == u'-' || m_text.at(k) == u'+'))
                    ++k;
                if (k < n && m_text.at(k).isDigit()) {
                    j = k;
                    while (j < n && m_text.at(j).isDigit())
                        ++j;
                }
            }
            m_tok.type = Token::Number;
            m_tok.text = m_text.mid(m_i, j - m_i);
            m_i = j;
            if (m_i < n && (m_text.at(m_i).isLetter() || m_text.at(m_i) == u'_'))
                fail(QStringLiteral("unexpected \"%1\"").arg(m_text.mid(m_tok.pos, m_i - m_tok.pos + 1)));
            return;
        }
        if (c.isLetter() || c == u'_') {
            int j = m_i + 1;
            while (j < n && (m_text.at(j).isLetterOrNumber() || m_text.at(j) == u'_'))
                ++j;
            m_tok.type = Token::Word;
            m_tok.text = m_text.mid(m_i, j - m_i);
            m_i = j;
            return;
        }
        fail(QStringLiteral("unexpected \"%1\"").arg(c));
    }

    bool isWord(const char *w) const
    {
        return m_tok.type == Token::Word && m_tok.text.compare(QLatin1StringView(w), Qt::CaseInsensitive) == 0;
    }

    FilterExpr parseOr()
    {
        FilterExpr e = parseAnd();
        while (isWord("or")) {
            advance();
            e = e || parseAnd();
        }
        return e;
    }

    FilterExpr parseAnd()
    {
        FilterExpr e = parsePrimary();
        while (isWord("and")) {
            advance();
            e = e && parsePrimary();
        }
        return e;
    }

    FilterExpr parsePrimary()
    {
        if (m_tok.type == Token::LParen) {
            advance();
            FilterExpr e = parseOr();
            if (m_tok.type != Token::RParen)
                fail(m_tok.type == Token::End ? QStringLiteral("a \"(\" is not closed")
                                              : QStringLiteral("unexpected \"%1\"").arg(m_tok.text));
            advance();
            return e;
        }
        return parseComparison();
    }

    // The name is trimmed and matched without case. A matching field whose role is not Data is
    // refused, not skipped. fail() does not return, so no value is needed after the loop.
    const FieldDef &findField(const QString &name) const
    {
        for (const FieldDef &f : m_fields) {
            if (f.name.compare(name.trimmed(), Qt::CaseInsensitive) != 0)
                continue;
            if (f.role != FieldRole::Data)
                fail(QStringLiteral("the field \"%1\" is not a column of the table").arg(f.name));
            return f;
        }
        fail(QStringLiteral("there is no field \"%1\"").arg(name));
    }

    FilterExpr parseComparison()
    {
        // A bare word is taken as a field name unless it is and, or, null, true or false.
        if (m_tok.type != Token::Field
            && !(m_tok.type == Token::Word && !isWord("and") && !isWord("or") && !isWord("null") && !isWord("true")
                 && !isWord("false")))
            fail(m_tok.type == Token::End ? QStringLiteral("a condition is missing")
                                          : QStringLiteral("a field name is expected before \"%1\"").arg(m_tok.text));
        const FieldDef &field = findField(m_tok.text);
        advance();
        if (m_tok.type != Token::Op)
            fail(m_tok.type == Token::End ? QStringLiteral("an operator is missing after \"%1\"").arg(field.name)
                                          : QStringLiteral("an operator is expected before \"%1\"").arg(m_tok.text));
        static const QHash<QString, FilterExpr::Op> ops = {
            {QStringLiteral("="), FilterExpr::Op::Eq}, {QStringLiteral("<>"), FilterExpr::Op::Ne},
            {QStringLiteral("<"), FilterExpr::Op::Lt}, {QStringLiteral("<="), FilterExpr::Op::Le},
            {QStringLiteral(">"), FilterExpr::Op::Gt}, {QStringLiteral(">="), FilterExpr::Op::Ge},
        };
        // The tokenizer builds only the six texts in this table, so the lookup always finds one.
        const FilterExpr::Op op = ops.value(m_tok.text);
        advance();

        QVariant raw;
        switch (m_tok.type) {
        case Token::Number: {
            bool ok = false;
            // Integers stay qlonglong, so 1001 gives 1001. A number with a dot or an exponent, or
            // one too large for 64 bits, falls back to double. If that also fails, the text is
            // refused.
            const qlonglong i = m_tok.text.toLongLong(&ok);
            if (ok) {
                raw = i;
            } else {
                const double d = m_tok.text.toDouble(&ok);
                if (!ok)
                    fail(QStringLiteral("\"%1\" is not a number").arg(m_tok.text));
                raw = d;
            }
            break;
        }
        case Token::String:
            raw = m_tok.text;
            break;
        case Token::Word:
            if (isWord("true"))
                raw = true;
            else if (isWord("false"))
                raw = false;
            else if (isWord("null"))
                raw = QVariant();
            else
                fail(QStringLiteral("a value is expected, not \"%1\" (texts stand in single quotes)").arg(m_tok.text));
            break;
        default:
            fail(m_tok.type == Token::End ? QStringLiteral("a value is missing after \"%1\"").arg(field.name)
                                          : QStringLiteral("a value is expected before \"%1\"").arg(m_tok.text));
        }
        // Taken before advance() replaces m_tok, so the Null keyword is still known after the
        // value is consumed.
        const bool isNullWord = isWord("null");
        advance();
        if (isNullWord && op != FilterExpr::Op::Eq && op != FilterExpr::Op::Ne)
            fail(QStringLiteral("Null can only be compared with = or <>"));

        QVariant value;
        // A text field keeps a quoted value as it stands, even an empty one, while a number or
        // True/False goes through toKind. For other kinds a blank text is refused, because toKind
        // would turn it into null and the comparison would become an is-null test.
        if (!isNullWord) {
            // An empty text compares as an empty text, not as "no value".
            if (FieldValue::isTextKind(field.kind))
                value = raw.typeId() == QMetaType::QString ? raw : FieldValue::toKind(raw, field.kind);
            else if (raw.typeId() == QMetaType::QString && raw.toString().trimmed().isEmpty())
                fail(QStringLiteral("an empty text is not a value for the field \"%1\"").arg(field.name));
            else
                value = FilterParser::convertValue(raw, field);
        }
        // The expression carries the field's own spelling, not the one typed.
        return FilterExpr::compare(field.name, op, value);
    }

    const QString &m_text;
    const QList<FieldDef> &m_fields;
    int m_i = 0;
    Token m_tok;
};

}  // namespace

FilterExpr FilterParser::parse(const QString &text, const QList<FieldDef> &fields)
{
    // The Parser keeps references to the text and the fields, and both live for this call.
    return Parser(text, fields).run();
}

QVariant FilterParser::convertValue(const QVariant &value, const FieldDef &field)
{
    QVariant out;
    // A value that does not fit is reported as a FilterError naming the value and the field, for
    // example 'abc' for a Long field.
    if (!FieldValue::tryToKind(value, field.kind, &out))
        throw FilterError(
            QStringLiteral("'%1' is not a valid value for the field \"%2\"").arg(value.toString(), field.name));
    return out;
}
