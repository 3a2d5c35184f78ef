/*
 * Implements the engine's data-source adapter over a dataset and the building side of reports.
 * Bands collect elements through small placing helpers. The page turns A4 and its millimetre
 * margins into screen units. A report holds at most one band of each type, made when first asked
 * for. DatasetReportSource forwards cursor moves to the dataset and caches field lookups, so
 * elements asked for row after row need no fresh search.
 */
#include "reports/Report.h"

#include "database/Dataset.h"
#include "database/DisplayFormat.h"
#include "database/FieldValue.h"

// --- DatasetReportSource ---

void DatasetReportSource::first()
{
    m_ds.first();
}
void DatasetReportSource::next()
{
    m_ds.next();
}
bool DatasetReportSource::eof() const
{
    // A dataset with no rows counts as at its end, so a report over it prints no detail rows.
    return m_ds.eof() || m_ds.isEmpty();
}
int DatasetReportSource::rowCount() const
{
    return m_ds.recordCount();
}

const Field *DatasetReportSource::fieldOf(const QString &name) const
{
    constexpr std::size_t kNames = 64;
    // Hits only when the very same shared string buffer is asked again, as an element's name is on
    // each row. An equal text held elsewhere misses, is looked up and is cached anew. After 64
    // entries lookups still work but are no longer stored.
    for (const auto &[asked, field] : m_fields)
        if (asked.constData() == name.constData() && asked.size() == name.size())
            return field;
    const Field *field = m_ds.findField(name);
    if (m_fields.size() < kNames)
        m_fields.emplace_back(name, field);
    return field;
}

QString DatasetReportSource::displayText(const QString &field, const QString &format) const
{
    const Field *f = fieldOf(field);
    if (!f)
        return {};
    if (format.isEmpty())
        return f->displayText();
    if (f->isNull())
        return {};
    return DisplayFormat::format(f->value(), f->kind(), format);
}

QVariant DatasetReportSource::numericValue(const QString &field) const
{
    const Field *f = fieldOf(field);
    // Date-time fields give null even though their kind may count as numeric.
    if (!f || f->isNull() || !FieldValue::isNumericKind(f->kind()) || f->kind() == FieldKind::DateTime)
        return {};
    return f->asDouble();
}

// --- ReportBand ---

ReportElement &ReportBand::add(ReportElement element)
{
    elements.push_back(std::move(element));
    // The returned reference stays valid only until the next element is added, since the vector
    // may move its elements.
    return elements.back();
}

namespace {

ReportElement placed(ElementKind kind, double left, double top, double width, TextAlign align)
{
    ReportElement e;
    e.kind = kind;
    e.left = left;
    e.top = top;
    e.width = width;
    e.alignment = align;
    return e;
}

}  // namespace

ReportElement &ReportBand::addLabel(const QString &name, const QString &text, double left, double top, double width,
                                    TextAlign align)
{
    ReportElement e = placed(ElementKind::Label, left, top, width, align);
    e.name = name;
    e.text = text;
    return add(e);
}

ReportElement &ReportBand::addField(const QString &field, double left, double top, double width, TextAlign align,
                                    const QString &format)
{
    ReportElement e = placed(ElementKind::DataField, left, top, width, align);
    e.name = field;
    e.field = field;
    e.format = format;
    return add(e);
}

ReportElement &ReportBand::addSystem(SystemDataKind kind, double left, double top, double width, TextAlign align)
{
    ReportElement e = placed(ElementKind::SystemData, left, top, width, align);
    e.system = kind;
    return add(e);
}

ReportElement &ReportBand::addLine(double left, double top, double width)
{
    ReportElement e = placed(ElementKind::Line, left, top, width, TextAlign::Left);
    e.height = 1;
    return add(e);
}

ReportElement *ReportBand::element(const QString &name)
{
    // Names match case-insensitively and the first element wins. Data fields are named by their
    // field, while system data and lines have empty names.
    for (ReportElement &e : elements)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

// --- ReportPage ---

QSizeF ReportPage::size() const
{
    // 210 by 297 mm at 96 units per inch is about 793.7 by 1122.5 units; landscape swaps them.
    const QSizeF a4(mmToUnits(210), mmToUnits(297));
    return orientation == PageOrientation::Portrait ? a4 : a4.transposed();
}

QRectF ReportPage::contentRect() const
{
    const QSizeF s = size();
    const double l = mmToUnits(marginLeft), t = mmToUnits(marginTop);
    // With the default margins of 10, 10, 10 and 15 mm this puts the corner at about 37.8, 37.8
    // and gives about 718.1 by 1028.0 units.
    return QRectF(l, t, s.width() - l - mmToUnits(marginRight), s.height() - t - mmToUnits(marginBottom));
}

// --- Report ---

ReportBand &Report::band(BandType type)
{
    if (ReportBand *b = findBand(type))
        return *b;
    m_bands.push_back(std::make_unique<ReportBand>(type));
    return *m_bands.back();
}

ReportBand *Report::findBand(BandType type)
{
    for (auto &b : m_bands)
        if (b->type == type)
            return b.get();
    return nullptr;
}
