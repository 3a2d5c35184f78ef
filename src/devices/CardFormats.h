#pragma once

#include <QString>
#include <vector>

class Dataset;

// One frame format of table CARDSET. Character codes are those of the bytes on the line.
struct TCardFormat {
    int SOT = 0;           // "SOT": code of a frame's first character
    int ExpectLen = 0;     // "EXPECTLEN": above 0 the exact length, below 0 the negated minimum, 0 never
    int EOTOne = 0;        // "EOT_ONE": code of the second-last character
    int EOT = 0;           // "EOT": code of the last character
    int NumStart = 0;      // "NUMSTART": member number field, position from 1
    int NumLength = 0;     // "NUMLENGTH": 0 = frames of this format carry no card
    int NameStart = 0;     // "NAMESTART"
    int NameLength = 0;    // "NAMELENGTH": 0 = no name
    int TypeStart = 0;     // "TYPESTART"
    int TypeLength = 0;    // "TYPELENGTH": 0 = no card type
    int MemOffset = 0;     // "MEMOFFSET": added to the decoded number
    bool CodeBar = false;  // "CODEBAR" below 0: every decoded frame is also recorded in CARDERR

    // Whether a frame being assembled is complete in this format: it starts with SOT, its length
    // fits and it ends with EOTOne followed by EOT (so it has at least two characters).
    bool Matches(const QString &frame) const;

    bool operator==(const TCardFormat &) const = default;
};

// What a frame of a matching format holds.
struct TDecodedCard {
    enum class Result {
        Card,      // Number, Name and CardType hold the card
        NoCard,    // the format has no number field
        NoNumber,  // the number field holds no digit other than leading zeros
        TooLarge,  // the number (with the offset) does not fit a member number
    };
    Result result = Result::NoCard;
    QString Number;  // decimal digits of the number plus the offset
    QString Name;
    QString CardType;
    QString Digits;  // the digits read from the number field (before the offset)
};

// The first run of digits of S without its leading zeros: non-digits before it are skipped, the
// first non-digit after it ends it. "A0012B34" gives "12"; zeros only give "".
QString TrimNonDigits(const QString &s);

// The characters of a field of a frame: `length` characters from position `start` (from 1). A
// position below 1 counts as 1, and a field running past the frame's end is cut at the end, so
// a short frame gives a short or empty field.
QString CardField(const QString &frame, int start, int length);

// The card frame formats of table CARDSET, every row in table order; the first format that
// matches a frame decodes it.
class CardFormats {
public:
    // The highest member number a card can carry.
    static constexpr qint64 kMaxNumber = 2147483647;

    // Loads every row of the CARDSET table (from its first row); an inactive table gives no
    // formats.
    void SetupCardFormats(Dataset &cardSet);

    const std::vector<TCardFormat> &formats() const { return m_formats; }
    void setFormats(std::vector<TCardFormat> formats) { m_formats = std::move(formats); }
    bool isEmpty() const { return m_formats.empty(); }

    // The index (from 0) of the first format the frame matches; -1 when none does.
    int FindFormat(const QString &frame) const;

    // Number, name and card type of a frame in a format.
    static TDecodedCard Decode(const TCardFormat &format, const QString &frame);

private:
    std::vector<TCardFormat> m_formats;
};
