/*
 * Loads the card frame formats from CARDSET rows, finds the first format that a frame matches by
 * its start code, end codes and length, and decodes the frame's fields. The number field is cut to
 * its first run of digits, shifted by the format's offset and refused when outside the signed
 * 32-bit range.
 */
#include "devices/CardFormats.h"

#include "database/Dataset.h"

#include <cstdlib>

bool TCardFormat::Matches(const QString &frame) const
{
    const qsizetype length = frame.size();
    if (ExpectLen == 0 || length < 2)
        return false;
    // An ExpectLen of 20 demands exactly 20 characters, and -12 demands at least 12.
    if (ExpectLen > 0 ? length != ExpectLen : length < std::abs(ExpectLen))
        return false;
    // The length check above guarantees that the last two positions exist.
    return frame.at(0).unicode() == SOT && frame.at(length - 2).unicode() == EOTOne
           && frame.at(length - 1).unicode() == EOT;
}

QString TrimNonDigits(const QString &s)
{
    QString digits;
    for (const QChar c : s) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digit) {
            if (!digits.isEmpty())
                break;
            continue;
        }
        // Only leading zeros are dropped, so "0102" gives "102".
        if (c == QLatin1Char('0') && digits.isEmpty())
            continue;
        digits += c;
    }
    return digits;
}

QString CardField(const QString &frame, int start, int length)
{
    if (length <= 0)
        return {};
    // For a 10-character frame, start 8 and length 5 give mid(7, 3), the last three characters.
    const qsizetype from = start < 1 ? 0 : qsizetype(start) - 1;
    if (from >= frame.size())
        return {};
    return frame.mid(from, qMin<qsizetype>(length, frame.size() - from));
}

void CardFormats::SetupCardFormats(Dataset &cardSet)
{
    m_formats.clear();
    if (!cardSet.isActive())
        return;
    const auto value = [&cardSet](const char *name) { return cardSet.fieldByName(QLatin1String(name)).asInt(); };
    // The loop moves the data set's cursor and leaves it past its last row.
    for (cardSet.first(); !cardSet.eof(); cardSet.next()) {
        TCardFormat f;
        f.SOT = value("SOT");
        f.ExpectLen = value("EXPECTLEN");
        f.EOTOne = value("EOT_ONE");
        f.EOT = value("EOT");
        f.NumStart = value("NUMSTART");
        f.NumLength = value("NUMLENGTH");
        f.NameStart = value("NAMESTART");
        f.NameLength = value("NAMELENGTH");
        f.TypeStart = value("TYPESTART");
        f.TypeLength = value("TYPELENGTH");
        f.MemOffset = value("MEMOFFSET");
        // The database's True is stored as -1.
        f.CodeBar = value("CODEBAR") < 0;
        m_formats.push_back(f);
    }
}

int CardFormats::FindFormat(const QString &frame) const
{
    // Formats are tried in table order, so an earlier format that matches hides any later one.
    for (std::size_t i = 0; i < m_formats.size(); ++i)
        if (m_formats[i].Matches(frame))
            return int(i);
    return -1;
}

TDecodedCard CardFormats::Decode(const TCardFormat &format, const QString &frame)
{
    TDecodedCard card;
    // A format with no number field gives NoCard, with the name and card type left unread.
    if (format.NumLength <= 0)
        return card;
    card.Name = CardField(frame, format.NameStart, format.NameLength);
    card.CardType = CardField(frame, format.TypeStart, format.TypeLength);
    card.Digits = TrimNonDigits(CardField(frame, format.NumStart, format.NumLength));
    if (card.Digits.isEmpty()) {
        card.result = TDecodedCard::Result::NoNumber;
        return card;
    }
    // Ten digits at most fit a member number; more would overflow before the range test.
    bool ok = card.Digits.size() <= 10;
    const qint64 digits = ok ? card.Digits.toLongLong(&ok) : 0;
    const qint64 number = digits + qint64(format.MemOffset);
    // The digits are checked apart from the sum because a negative offset could bring too large a
    // number back into range. For example, "2147483648" with offset -1 is still refused.
    if (!ok || digits > kMaxNumber || number > kMaxNumber || number < -kMaxNumber - 1) {
        card.result = TDecodedCard::Result::TooLarge;
        return card;
    }
    card.Number = QString::number(number);
    card.result = TDecodedCard::Result::Card;
    return card;
}
