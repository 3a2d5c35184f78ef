#pragma once

#include "reports/Report.h"

#include <QByteArray>
#include <QRectF>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

// What a report run produced, before any pixel: pages of placed items, and the printed band
// instances in print order (what the exports write).

struct PlacedItem {
    enum class Kind { Text, Line, Frame };
    Kind kind = Kind::Text;
    QRectF rect;        // on the page, in screen units
    QStringList lines;  // Text: the lines after wrapping
    double lineHeight = 0;
    ReportFont font;
    TextAlign alignment = TextAlign::Left;
    QString name;  // the element's name
    BandType band = BandType::Detail;
    QVariant number;  // Text of a data field: its numeric value (null: a text)
};

struct PrintedCell {
    QString name;
    double left = 0, top = 0, width = 0;  // within the band
    QString text;                         // the lines joined by '\n'
    QVariant number;                      // a data field's numeric value (null: a text)
    TextAlign alignment = TextAlign::Left;
    ReportFont font;
};

struct PrintedBand {
    BandType type = BandType::Detail;
    int page = 0;                    // from 0
    std::vector<PrintedCell> cells;  // in order of top, then left
};

struct LaidOutPage {
    // One band as it printed on the page: where it was placed, and its items (a run of `items`).
    struct Band {
        BandType type = BandType::Detail;
        double left = 0, top = 0;
        std::size_t first = 0, count = 0;
    };

    std::vector<PlacedItem> items;
    std::vector<Band> bands;  // in print order
    // The texts of the page's items, one per line, in placing order (for tests).
    QStringList texts() const;
    // The page's bands with their texts as cells, `page` being the page's number from 0.
    std::vector<PrintedBand> printedBands(int page) const;
};

// The pages of a laid-out report. Each page is packed into a few bytes a printed cell as it is
// added and unpacked whenever it is read, so a report of thousands of pages takes little memory
// (the items of a page exist only while it is painted, saved or looked at). A layout running on
// a report job's worker adds its pages while the window thread reads those already there.
class ReportPages {
public:
    ReportPages();
    ~ReportPages();
    ReportPages(const ReportPages &other);
    ReportPages(ReportPages &&other) noexcept;
    ReportPages &operator=(const ReportPages &other);
    ReportPages &operator=(ReportPages &&other) noexcept;

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // A page unpacked (a copy: what is done to it does not reach the report).
    LaidOutPage operator[](std::size_t page) const;
    LaidOutPage at(std::size_t page) const;  // throws std::out_of_range
    LaidOutPage back() const { return at(size() - 1); }
    void push_back(const LaidOutPage &page);
    void clear();

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = LaidOutPage;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = LaidOutPage;
        const_iterator(const ReportPages *pages, std::size_t at) : m_pages(pages), m_at(at) {}
        LaidOutPage operator*() const { return (*m_pages)[m_at]; }
        const_iterator &operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator==(const const_iterator &o) const { return m_at == o.m_at; }
        bool operator!=(const const_iterator &o) const { return m_at != o.m_at; }

    private:
        const ReportPages *m_pages;
        std::size_t m_at;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // The printed bands of all pages so far, and where page `page` starts among them.
    std::size_t bandCount() const;
    std::size_t firstBandOf(std::size_t page) const;
    // The page holding band `band` (bandCount() when there is none).
    std::size_t pageOfBand(std::size_t band) const;

    // A report shown while it is still being laid out: whether every page is here, and whether
    // its layout ended before the end of the report (stopped, or failed).
    enum class Layout { Whole, Running, Stopped };
    Layout layout() const;
    bool whole() const { return layout() == Layout::Whole; }
    void setLayout(Layout state);
    // Asks the layout still running to stop after the row in hand (the preview was closed).
    void stopLayout() const;
    bool stopAsked() const;

    // The bytes the packed pages take (the measures).
    std::size_t packedBytes() const;

    // A page as bytes and back (exposed for the tests of the packing).
    static QByteArray pack(const LaidOutPage &page);
    static LaidOutPage unpack(const QByteArray &bytes);

private:
    struct Store;
    std::unique_ptr<Store> d;
};

// The printed bands of a report's pages in print order, unpacked page by page as they are read: a
// band seen through an iterator lives only while the iterator is on its page (keep a copy to hold
// on to it).
class PrintedBands {
public:
    explicit PrintedBands(const ReportPages &pages) : m_pages(&pages) {}

    std::size_t size() const { return m_pages->bandCount(); }
    bool empty() const { return size() == 0; }
    PrintedBand operator[](std::size_t band) const;
    PrintedBand back() const { return (*this)[size() - 1]; }

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = PrintedBand;
        using difference_type = std::ptrdiff_t;
        using pointer = const PrintedBand *;
        using reference = const PrintedBand &;
        const_iterator(const ReportPages *pages, std::size_t page);
        const PrintedBand &operator*() const { return m_bands[m_at]; }
        const PrintedBand *operator->() const { return &m_bands[m_at]; }
        const_iterator &operator++();
        bool operator==(const const_iterator &o) const { return m_page == o.m_page && m_at == o.m_at; }
        bool operator!=(const const_iterator &o) const { return !(*this == o); }

    private:
        // Moves on to the next page that has bands when this one has none left.
        void settle();
        const ReportPages *m_pages;
        std::size_t m_page;
        std::size_t m_pageCount;
        std::vector<PrintedBand> m_bands;  // the bands of page m_page
        std::size_t m_at = 0;
    };
    const_iterator begin() const { return {m_pages, 0}; }
    const_iterator end() const { return {m_pages, m_pages->size()}; }

private:
    const ReportPages *m_pages;
};

struct LaidOutReport {
    LaidOutReport() = default;
    LaidOutReport(const LaidOutReport &other);
    LaidOutReport(LaidOutReport &&other) noexcept;
    LaidOutReport &operator=(const LaidOutReport &other);
    LaidOutReport &operator=(LaidOutReport &&other) noexcept;

    QString title;
    ReportPage page;
    ReportPages pages;
    PrintedBands bands{pages};
    bool cancelled = false;  // the progress handler stopped the run
    bool empty() const { return pages.empty(); }
};
