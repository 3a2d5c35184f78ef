/*
 * Turns one booking row's per-court fields into the text and colours of the court display's
 * panels. readRow looks up each of the ten courts' fields by name and reads a missing field as
 * zero, an empty string or "no slot". paint takes the station's clock, settings, court and period
 * tables. For each court it decides whether the slot is today, running now and flagged. For each
 * half of the display (courts 1–5 and 6–10) it sets the heading time and the period. The two
 * functions share only the Row struct, so paint can also be given a Row built by hand.
 */
#include "app/BookingRowPaint.h"

#include "database/Dataset.h"
#include "database/Station.h"
#include "platform/ColorRef.h"

const QColor BookingRowPaint::kNavy(0x00, 0x00, 0x80);
const QColor BookingRowPaint::kWhite(0xFF, 0xFF, 0xFF);
const QColor BookingRowPaint::kAqua(0x00, 0xFF, 0xFF);
const QColor BookingRowPaint::kPurple(0x80, 0x00, 0x80);
const QColor BookingRowPaint::kPink(0xFF, 0x99, 0xFF);
const QColor BookingRowPaint::kGreen(0x00, 0x80, 0x00);
const QColor BookingRowPaint::kLime(0x00, 0xFF, 0x00);
const QColor BookingRowPaint::kBlack(0x00, 0x00, 0x00);
const QColor BookingRowPaint::kGrey(0x80, 0x80, 0x80);

namespace {

// `bit` counts from 1, so isBit(v, 2) tests v & 2 and isBit(v, 8) tests v & 128. For example,
// isBit(5, 1) is true and isBit(5, 2) is false.
bool isBit(int value, int bit)
{
    return (value & (1 << (bit - 1))) != 0;
}

// Returns -1 when the data set has no such field. number() and readRow then treat the field as
// absent.
int fieldIndex(Dataset &data, const QString &name)
{
    const Field *f = data.findField(name);
    return f ? f->index() : -1;
}

// An absent field reads as 0.0, so a missing Date or StartTime gives DateTime(0).
double number(Dataset &data, int row, int field)
{
    return field < 0 ? 0.0 : data.valueAt(row, field).toDouble();
}

} // namespace

BookingRowPaint::Row BookingRowPaint::readRow(Dataset &bookings, int row)
{
    Row r;
    // Fields are looked up by name on every call: 1 + 10 × 4 = 41 lookups for each row read.
    r.date = DateTime(number(bookings, row, fieldIndex(bookings, QStringLiteral("Date"))));
    for (int n = 1; n <= kCourts; ++n) {
        const std::size_t i = std::size_t(n - 1);
        r.start[i] = DateTime(number(bookings, row, fieldIndex(bookings, QStringLiteral("StartTime%1").arg(n))));
        const int codeField = fieldIndex(bookings, QStringLiteral("BookCode%1").arg(n));
        const QVariant code = codeField < 0 ? QVariant() : bookings.valueAt(row, codeField);
        // A null value or a missing field becomes -1 (no slot). A code of 0 is a real slot, which
        // paint shows as restricted.
        r.code[i] = code.isNull() ? -1 : code.toInt();
        const int nameField = fieldIndex(bookings, QStringLiteral("PlayName_%1").arg(n));
        r.name[i] = nameField < 0 ? QString() : bookings.valueAt(row, nameField).toString();
        // A missing AutoCode field gives 0, so the booking carries no flags.
        r.autoCode[i] = int(number(bookings, row, fieldIndex(bookings, QStringLiteral("AutoCode%1").arg(n))));
    }
    return r;
}

BookingRowPaint::Result BookingRowPaint::paint(const Row &row, const Station &station)
{
    Result result;
    const DateTime now = station.clock().now();
    // Only the day numbers are compared. For a row of another day the texts stay empty, but
    // colours are still chosen below.
    const bool today = row.date.dayNumber() == now.dayNumber();
    const bool multiSOT = station.parameters.MultiSOT;
    const int noOfCourts = station.parameters.NoOfCourts;

    // Only codes 1–5 that have a matching entry in station.periods get a colour. Anything else
    // gives an invalid QColor, the button face. For example, code 3 with only two periods defined
    // gives no colour.
    auto periodColour = [&](int code) {
        if (code < 1 || code > 5 || std::size_t(code) > station.periods.size())
            return QColor();
        return ColorFromRef(station.periods[std::size_t(code - 1)].Color);
    };

    // Both arrays are indexed by half: group = (n - 1) / 5, so court 7 falls in group 1.
    std::array<bool, 2> groupHasSlot{false, false};
    std::array<bool, 2> groupRunning{false, false};
    for (int n = 1; n <= kCourts; ++n) {
        const std::size_t i = std::size_t(n - 1);
        const int group = (n - 1) / 5;
        // Without MultiSOT, every court uses court 1's start time.
        const DateTime start = multiSOT ? row.start[i] : row.start[0];
        const int code = row.code[i];
        Panel &time = result.time[i];
        Panel &player = result.player[i];

        if (today && code >= 0) {
            time.text = start.toHHMM();
            player.text = row.name[i].left(kNameCharacters);
            groupHasSlot[std::size_t(group)] = true;
        }

        // The court's own DefaultDuration is used when the courts table has an entry for it.
        // Otherwise the station's GameTime applies.
        int duration = station.parameters.GameTime;
        if (std::size_t(n) <= station.courts.size())
            duration = station.courts[i].DefaultDuration;
        // The slot is running over the half-open range [start, start + duration). With a start of
        // 18:00 and 40 minutes, 18:39 counts as running and 18:40 does not. Courts beyond
        // NoOfCourts never count as running.
        const bool running = code >= 0 && n <= noOfCourts && now >= start
                             && now < start.addMinutes(duration);
        if (running) {
            time.face = kNavy;
            time.font = kWhite;
            player.face = kNavy;
            player.font = kAqua;
            groupRunning[std::size_t(group)] = true;
        } else {
            player.face = QColor();
            player.font = kNavy;
            time.face = periodColour(code);
            time.font = kNavy;
        }
        // The bits are tested in the order 2, 8, 1, so the later test wins. An autoCode of 3 (bits
        // 1 and 2) ends up black, or white while running.
        if (isBit(row.autoCode[i], 2))
            player.font = running ? kPink : kPurple;
        if (isBit(row.autoCode[i], 8))
            player.font = running ? kLime : kGreen;
        if (isBit(row.autoCode[i], 1))
            player.font = running ? kWhite : kBlack;
    }

    // The group colours are set for every row. The texts are filled only for today's rows in a
    // half that has at least one slot. Both halves take their start time and code from court 1.
    for (std::size_t g = 0; g < 2; ++g) {
        Panel &groupTime = result.groupTime[g];
        groupTime.face = groupRunning[g] ? kNavy : QColor();
        groupTime.font = groupRunning[g] ? kWhite : kNavy;
        Panel &period = result.period[g];
        period.font = kNavy;
        if (!today || !groupHasSlot[g])
            continue;
        groupTime.text = row.start[0].toHHMM();
        const int code = row.code[0];
        // For codes 1–5, MultiSOT shows the full period description and otherwise only its first
        // letter. Code 0 shows a grey "RESTRICT" or "R". Any other code leaves the period's face
        // invalid and its text empty.
        if (code >= 1 && code <= 5) {
            const QString description = std::size_t(code) <= station.periods.size()
                                            ? station.periods[std::size_t(code - 1)].Descript
                                            : QString();
            period.face = periodColour(code);
            period.text = multiSOT ? description : description.left(1);
        } else if (code == 0) {
            period.face = kGrey;
            period.text = multiSOT ? QStringLiteral("RESTRICT") : QStringLiteral("R");
        }
    }
    return result;
}
