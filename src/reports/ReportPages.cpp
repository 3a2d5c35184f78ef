/*
 * Keeps a laid-out report's pages compressed, one byte array per page, so many pages stay small
 * and one thread can append while others read. pack writes each page as a table of distinct item
 * styles, then the bands, then each item as a style index, its lines and an optional number, and
 * compresses the result. unpack reverses it and rebuilds item tops from band tops and style
 * offsets. The Store guards the page list and the running band counts with a mutex, while the
 * layout state and the stop request are atomics. PrintedBands reads bands across pages by
 * unpacking one page at a time.
 */
#include "reports/ReportPages.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

// A page packs into: its item styles (what the items of one element share: kind, band, name,
// font, alignment, left, width, height, line height and the offset from the band's top), its
// bands, then its items, each a style, its lines and its number. Numbers that are whole or whole
// cents take a byte or three; the whole page is then compressed.
constexpr int kCompression = 1;  // zlib's quickest: the layout adds pages as fast as it can

class Writer {
public:
    // Reals are copied byte for byte in the machine's own byte order.
    void byte(int v) { m_out.append(char(v)); }
    // Seven bits per byte, low bits first, with the high bit set on every byte but the last.
    // Example: 300 writes 0xAC then 0x02.
    void count(quint64 v)
    {
        while (v >= 0x80) {
            m_out.append(char((v & 0x7f) | 0x80));
            v >>= 7;
        }
        m_out.append(char(v));
    }
    // Zigzag mapping keeps small negatives short: 0→0, −1→1, 1→2, −2→3. Writing −(v+1) avoids
    // negating the smallest qint64.
    void whole(qint64 v) { count(quint64(v < 0 ? ((-(v + 1)) << 1) | 1 : v << 1)); }
    void real(double v)
    {
        char bytes[sizeof v];
        std::memcpy(bytes, &v, sizeof v);
        m_out.append(bytes, sizeof v);
    }
    // The length is the UTF-8 byte count, not the QString's length.
    void text(const QString &s)
    {
        const QByteArray utf8 = s.toUtf8();
        count(quint64(utf8.size()));
        m_out.append(utf8);
    }
    const QByteArray &bytes() const { return m_out; }

private:
    QByteArray m_out;
};

// Reads fields in the Writer's order from a buffer it refers to, which must outlive it; any read
// past the end throws runtime_error.
class Reader {
public:
    explicit Reader(const QByteArray &in) : m_in(in) {}
    // fail() never returns; its int type only lets it stand in the conditional expression.
    int byte() { return m_at < m_in.size() ? quint8(m_in[m_at++]) : fail(); }
    quint64 count()
    {
        quint64 v = 0;
        // At most ten bytes (shifts 0 to 63); a byte still flagged to continue after that counts
        // as damage.
        for (int shift = 0; shift < 64; shift += 7) {
            const int b = byte();
            v |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        return fail();
    }
    qint64 whole()
    {
        const quint64 v = count();
        return (v & 1) ? -qint64(v >> 1) - 1 : qint64(v >> 1);
    }
    double real()
    {
        double v = 0;
        if (m_at + qsizetype(sizeof v) > m_in.size())
            fail();
        std::memcpy(&v, m_in.constData() + m_at, sizeof v);
        m_at += sizeof v;
        return v;
    }
    QString text()
    {
        const quint64 n = count();
        // The length is compared as unsigned against the bytes left, so an oversized length fails
        // before any copy.
        if (n > quint64(m_in.size() - m_at))
            fail();
        const QString s = QString::fromUtf8(m_in.constData() + m_at, qsizetype(n));
        m_at += qsizetype(n);
        return s;
    }

private:
    [[noreturn]] int fail() const { throw std::runtime_error("a report page could not be read back"); }
    const QByteArray &m_in;
    qsizetype m_at = 0;
};

// What the items of one element have in common.
struct Style {
    PlacedItem::Kind kind = PlacedItem::Kind::Text;
    BandType band = BandType::Detail;
    TextAlign alignment = TextAlign::Left;
    QString name;
    ReportFont font;
    double left = 0, offset = 0, width = 0, height = 0, lineHeight = 0;
};

// Each enum goes out as one byte; bold and italic share one flag byte (1 and 2).
void writeStyle(Writer &w, const Style &s)
{
    w.byte(int(s.kind));
    w.byte(int(s.band));
    w.byte(int(s.alignment));
    w.text(s.name);
    w.text(s.font.family);
    w.real(s.font.pointSize);
    w.byte((s.font.bold ? 1 : 0) | (s.font.italic ? 2 : 0));
    w.real(s.left);
    w.real(s.offset);
    w.real(s.width);
    w.real(s.height);
    w.real(s.lineHeight);
}

Style readStyle(Reader &r)
{
    Style s;
    s.kind = PlacedItem::Kind(r.byte());
    s.band = BandType(r.byte());
    s.alignment = TextAlign(r.byte());
    s.name = r.text();
    s.font.family = r.text();
    s.font.pointSize = r.real();
    const int flags = r.byte();
    s.font.bold = flags & 1;
    s.font.italic = flags & 2;
    s.left = r.real();
    s.offset = r.real();
    s.width = r.real();
    s.height = r.real();
    s.lineHeight = r.real();
    return s;
}

// The low two bits of an item's flag byte say how its number is stored.
enum NumberKind { NoNumber = 0, WholeNumber = 1, Cents = 2, AnyNumber = 3 };
constexpr int kNumberMask = 3;
constexpr int kExactTop = 4;  // the item's top does not follow from its style and band

// The top each item is placed from: its band's, or the page's.
std::vector<double> bandTops(const LaidOutPage &page)
{
    std::vector<double> tops(page.items.size(), 0.0);
    for (const LaidOutPage::Band &b : page.bands)
        for (std::size_t i = b.first; i < b.first + b.count && i < tops.size(); ++i)
            tops[i] = b.top;
    return tops;
}

}  // namespace

// --- LaidOutPage ---

QStringList LaidOutPage::texts() const
{
    // One string per text item, in placement order; a multi-line item's lines are joined with
    // newlines, and lines and frames are skipped.
    QStringList out;
    for (const PlacedItem &item : items)
        if (item.kind == PlacedItem::Kind::Text)
            out << item.lines.join(u'\n');
    return out;
}

// Cell positions are relative to the band's left and top, so the same element in detail bands of
// different rows gets the same position. Cells are ordered top to bottom, then left to right, and
// stable_sort keeps placement order for cells at the same spot.
std::vector<PrintedBand> LaidOutPage::printedBands(int page) const
{
    std::vector<PrintedBand> out;
    out.reserve(bands.size());
    for (const Band &b : bands) {
        PrintedBand printed;
        printed.type = b.type;
        printed.page = page;
        // The items.size() bound stops a band's recorded range from reading past the page's items.
        for (std::size_t i = b.first; i < b.first + b.count && i < items.size(); ++i) {
            const PlacedItem &item = items[i];
            if (item.kind != PlacedItem::Kind::Text)
                continue;
            PrintedCell cell;
            cell.name = item.name;
            cell.left = item.rect.left() - b.left;
            cell.top = item.rect.top() - b.top;
            cell.width = item.rect.width();
            cell.text = item.lines.size() == 1 ? item.lines.front() : item.lines.join(u'\n');
            cell.number = item.number;
            cell.alignment = item.alignment;
            cell.font = item.font;
            printed.cells.push_back(std::move(cell));
        }
        std::stable_sort(printed.cells.begin(), printed.cells.end(), [](const PrintedCell &x, const PrintedCell &y) {
            return x.top != y.top ? x.top < y.top : x.left < y.left;
        });
        out.push_back(std::move(printed));
    }
    return out;
}

// --- ReportPages ---

struct ReportPages::Store {
    // Guards packed, bandsBefore and bytes; layout and stop are atomics used without it.
    mutable std::mutex mutex;
    std::vector<QByteArray> packed;
    // Bands on the pages before each page; one more entry than pages.
    std::vector<std::size_t> bandsBefore{0};
    // Total compressed size of all pages.
    std::size_t bytes = 0;
    std::atomic<int> layout{int(Layout::Whole)};
    mutable std::atomic<bool> stop{false};
};

ReportPages::ReportPages() : d(std::make_unique<Store>()) {}

ReportPages::~ReportPages() = default;

// Takes the other's pages and layout state but not its stop request, which starts false.
ReportPages::ReportPages(const ReportPages &other) : d(std::make_unique<Store>())
{
    *this = other;
}

// The source is left without a Store; the members treat a null d as an empty report whose layout
// is Whole.
ReportPages::ReportPages(ReportPages &&other) noexcept : d(std::exchange(other.d, nullptr)) {}

ReportPages &ReportPages::operator=(const ReportPages &other)
{
    if (this == &other)
        return *this;
    if (!d)
        d = std::make_unique<Store>();
    // The other's data is copied out under its lock before this one's lock is taken, so the two
    // mutexes are never held at once.
    std::vector<QByteArray> packed;
    std::vector<std::size_t> before{0};
    std::size_t bytes = 0;
    int layout = int(Layout::Whole);
    if (other.d) {
        std::lock_guard lock(other.d->mutex);
        packed = other.d->packed;
        before = other.d->bandsBefore;
        bytes = other.d->bytes;
        layout = other.d->layout;
    }
    std::lock_guard lock(d->mutex);
    d->packed = std::move(packed);
    d->bandsBefore = std::move(before);
    d->bytes = bytes;
    d->layout = layout;
    return *this;
}

ReportPages &ReportPages::operator=(ReportPages &&other) noexcept
{
    if (this != &other)
        d = std::exchange(other.d, nullptr);
    return *this;
}

std::size_t ReportPages::size() const
{
    if (!d)
        return 0;
    std::lock_guard lock(d->mutex);
    return d->packed.size();
}

LaidOutPage ReportPages::operator[](std::size_t page) const
{
    return at(page);
}

LaidOutPage ReportPages::at(std::size_t page) const
{
    QByteArray bytes;
    if (d) {
        std::lock_guard lock(d->mutex);
        if (page < d->packed.size())
            bytes = d->packed[page];  // shared, not copied
    }
    // A page index past the end leaves bytes null. Unpacking happens outside the lock, so a
    // reader's decompression does not hold up push_back.
    if (bytes.isNull())
        throw std::out_of_range("no such page of the report");
    return unpack(bytes);
}

void ReportPages::push_back(const LaidOutPage &page)
{
    // Packing and compressing happen before the lock; readers wait only for the append. Example:
    // pages with 3 and 5 bands give bandsBefore 0, 3, 8.
    QByteArray bytes = pack(page);
    if (!d)
        d = std::make_unique<Store>();
    std::lock_guard lock(d->mutex);
    d->bytes += std::size_t(bytes.size());
    d->packed.push_back(std::move(bytes));
    d->bandsBefore.push_back(d->bandsBefore.back() + page.bands.size());
}

// The layout state and the stop request are left as they are.
void ReportPages::clear()
{
    if (!d)
        return;
    std::lock_guard lock(d->mutex);
    d->packed.clear();
    d->bandsBefore.assign(1, 0);
    d->bytes = 0;
}

std::size_t ReportPages::bandCount() const
{
    if (!d)
        return 0;
    std::lock_guard lock(d->mutex);
    return d->bandsBefore.back();
}

// A page past the end is clamped to the last entry, which is the total band count.
std::size_t ReportPages::firstBandOf(std::size_t page) const
{
    if (!d)
        return 0;
    std::lock_guard lock(d->mutex);
    return d->bandsBefore[std::min(page, d->bandsBefore.size() - 1)];
}

// Example: bandsBefore 0, 3, 8. Band 2 is found below 3 at index 1, giving page 0; band 3 is found
// below 8 at index 2, giving page 1; band 8 or more gives page 2, which is size() and so no page.
// Pages with no bands are skipped, because upper_bound passes equal entries.
std::size_t ReportPages::pageOfBand(std::size_t band) const
{
    if (!d)
        return 0;
    std::lock_guard lock(d->mutex);
    const std::vector<std::size_t> &before = d->bandsBefore;
    if (band >= before.back())
        return before.size() - 1;
    // The last page whose first band is at or before `band`.
    const auto it = std::upper_bound(before.begin(), before.end(), band);
    return std::size_t(it - before.begin()) - 1;
}

ReportPages::Layout ReportPages::layout() const
{
    return d ? Layout(d->layout.load()) : Layout::Whole;
}

// Entering Running clears an earlier stop request, so a stop asked during one run does not cancel
// the next.
void ReportPages::setLayout(Layout state)
{
    if (!d)
        d = std::make_unique<Store>();
    d->layout = int(state);
    if (state == Layout::Running)
        d->stop = false;
}

// Const because stop is a mutable atomic, so a holder of const pages can still ask the layout to
// stop.
void ReportPages::stopLayout() const
{
    if (d)
        d->stop = true;
}

bool ReportPages::stopAsked() const
{
    return d && d->stop;
}

std::size_t ReportPages::packedBytes() const
{
    if (!d)
        return 0;
    std::lock_guard lock(d->mutex);
    return d->bytes;
}

// Items with the same style key share one table entry, so an element repeated on every row is
// written once per page. The key is the style's written bytes, so doubles are compared bit for
// bit.
QByteArray ReportPages::pack(const LaidOutPage &page)
{
    const std::vector<double> tops = bandTops(page);
    std::vector<Style> styles;
    QHash<QByteArray, quint64> styleIds;
    std::vector<quint64> itemStyles;
    itemStyles.reserve(page.items.size());
    for (std::size_t i = 0; i < page.items.size(); ++i) {
        const PlacedItem &item = page.items[i];
        Style s;
        s.kind = item.kind;
        s.band = item.band;
        s.alignment = item.alignment;
        s.name = item.name;
        s.font = item.font;
        s.left = item.rect.left();
        // The top is stored relative to the band's top, so items of different rows of one element
        // share a style.
        s.offset = item.rect.top() - tops[i];
        s.width = item.rect.width();
        s.height = item.rect.height();
        s.lineHeight = item.lineHeight;
        Writer key;
        writeStyle(key, s);
        const auto found = styleIds.constFind(key.bytes());
        if (found != styleIds.constEnd()) {
            itemStyles.push_back(found.value());
            continue;
        }
        const quint64 id = styles.size();
        styleIds.insert(key.bytes(), id);
        styles.push_back(std::move(s));
        itemStyles.push_back(id);
    }

    Writer w;
    w.count(styles.size());
    for (const Style &s : styles)
        writeStyle(w, s);
    w.count(page.bands.size());
    for (const LaidOutPage::Band &b : page.bands) {
        w.byte(int(b.type));
        w.real(b.left);
        w.real(b.top);
        w.count(b.first);
        w.count(b.count);
    }
    w.count(page.items.size());
    for (std::size_t i = 0; i < page.items.size(); ++i) {
        const PlacedItem &item = page.items[i];
        const Style &s = styles[itemStyles[i]];
        int flags = NoNumber;
        qint64 whole = 0;
        double number = 0;
        if (item.number.isValid() && !item.number.isNull()) {
            number = item.number.toDouble();
            // A number is stored as an integer when that is exact: whole values below 1e15, or
            // values exact at two decimals below 1e13, kept as hundredths; these bounds keep the
            // conversions within qint64. Example: 12.5 gives llround(1250), and 1250 / 100.0 =
            // 12.5, so it is stored as Cents 1250. 0.1 + 0.2 does not round-trip this way and is
            // written as a full double.
            if (std::abs(number) < 1e15 && double(whole = qint64(number)) == number) {
                flags = WholeNumber;
            } else if (std::abs(number) < 1e13 && double(whole = std::llround(number * 100)) / 100.0 == number) {
                flags = Cents;
            } else {
                flags = AnyNumber;
            }
        }
        // Set when band top plus stored offset does not give back the item's exact top through
        // floating-point rounding; the exact top then follows the style index as a real.
        const bool exactTop = tops[i] + s.offset != item.rect.top();
        if (exactTop)
            flags |= kExactTop;
        w.byte(flags);
        w.count(itemStyles[i]);
        if (exactTop)
            w.real(item.rect.top());
        w.count(quint64(item.lines.size()));
        for (const QString &line : item.lines)
            w.text(line);
        if ((flags & kNumberMask) == WholeNumber || (flags & kNumberMask) == Cents)
            w.whole(whole);
        else if ((flags & kNumberMask) == AnyNumber)
            w.real(number);
    }
    // qCompress puts the uncompressed size in front of the data, and qUncompress reads it there.
    return qCompress(w.bytes(), kCompression);
}

LaidOutPage ReportPages::unpack(const QByteArray &bytes)
{
    // Damaged input gives an empty array, and the Reader then throws at its first read.
    const QByteArray plain = qUncompress(bytes);
    Reader r(plain);
    std::vector<Style> styles(std::size_t(r.count()));
    for (Style &s : styles)
        s = readStyle(r);
    LaidOutPage page;
    page.bands.resize(std::size_t(r.count()));
    for (LaidOutPage::Band &b : page.bands) {
        b.type = BandType(r.byte());
        b.left = r.real();
        b.top = r.real();
        b.first = std::size_t(r.count());
        b.count = std::size_t(r.count());
    }
    page.items.resize(std::size_t(r.count()));
    // Bands come before items in the data, so every band top is known before the first item's top
    // is rebuilt.
    const std::vector<double> tops = bandTops(page);
    for (std::size_t i = 0; i < page.items.size(); ++i) {
        PlacedItem &item = page.items[i];
        const int flags = r.byte();
        const quint64 style = r.count();
        if (style >= styles.size())
            throw std::runtime_error("a report page could not be read back");
        const Style &s = styles[std::size_t(style)];
        const double top = (flags & kExactTop) ? r.real() : tops[i] + s.offset;
        item.kind = s.kind;
        item.band = s.band;
        item.alignment = s.alignment;
        item.name = s.name;
        item.font = s.font;
        item.lineHeight = s.lineHeight;
        item.rect = QRectF(s.left, top, s.width, s.height);
        const quint64 lines = r.count();
        for (quint64 n = 0; n < lines; ++n)
            item.lines << r.text();
        // Reverses pack's choice of number kind; Cents divides the hundredths by 100, and NoNumber
        // leaves the QVariant invalid.
        switch (flags & kNumberMask) {
        case WholeNumber:
            item.number = double(r.whole());
            break;
        case Cents:
            item.number = double(r.whole()) / 100.0;
            break;
        case AnyNumber:
            item.number = r.real();
            break;
        default:
            break;
        }
    }
    return page;
}

// --- PrintedBands ---

PrintedBand PrintedBands::operator[](std::size_t band) const
{
    // Each call unpacks the whole page holding the band. A band past the last page throws
    // out_of_range.
    const std::size_t page = m_pages->pageOfBand(band);
    if (page >= m_pages->size())
        throw std::out_of_range("no such band of the report");
    const std::vector<PrintedBand> bands = m_pages->at(page).printedBands(int(page));
    return bands.at(band - m_pages->firstBandOf(page));
}

// Holds the printed bands of one page at a time. The page count is taken here, so pages a running
// layout adds later are not visited.
PrintedBands::const_iterator::const_iterator(const ReportPages *pages, std::size_t page)
    : m_pages(pages), m_page(page), m_pageCount(pages->size())
{
    if (m_page < m_pageCount)
        m_bands = m_pages->at(m_page).printedBands(int(m_page));
    settle();
}

// Steps past pages whose bands are used up, empty pages included. It puts every finished iterator
// at the page count with index 0, so all finished iterators hold the same position.
void PrintedBands::const_iterator::settle()
{
    while (m_page < m_pageCount && m_at >= m_bands.size()) {
        ++m_page;
        m_at = 0;
        m_bands.clear();
        if (m_page < m_pageCount)
            m_bands = m_pages->at(m_page).printedBands(int(m_page));
    }
    if (m_page >= m_pageCount) {
        m_page = m_pageCount;
        m_at = 0;
    }
}

PrintedBands::const_iterator &PrintedBands::const_iterator::operator++()
{
    ++m_at;
    settle();
    return *this;
}

// --- LaidOutReport ---

LaidOutReport::LaidOutReport(const LaidOutReport &other)
    : title(other.title), page(other.page), pages(other.pages), bands(pages), cancelled(other.cancelled)
{
}

// bands is bound to this object's own pages rather than taken from `other`, so it never refers
// into the moved-from report.
LaidOutReport::LaidOutReport(LaidOutReport &&other) noexcept
    : title(std::move(other.title)), page(other.page), pages(std::move(other.pages)), bands(pages),
      cancelled(other.cancelled)
{
}

// bands is left alone: it already refers to this object's pages, which now hold the other's
// contents.
LaidOutReport &LaidOutReport::operator=(const LaidOutReport &other)
{
    title = other.title;
    page = other.page;
    pages = other.pages;
    cancelled = other.cancelled;
    return *this;
}

LaidOutReport &LaidOutReport::operator=(LaidOutReport &&other) noexcept
{
    title = std::move(other.title);
    page = other.page;
    pages = std::move(other.pages);
    cancelled = other.cancelled;
    return *this;
}
