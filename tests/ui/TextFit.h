#pragma once

// Finds the texts a person cannot read whole in a window as it is laid out now: labels and
// buttons narrower than their text, grid column titles narrower than their title, lists that
// hide some of their entries, and tab rows that hide or cut some of their tabs. Only what is shown counts (hidden widgets, pages behind others and
// widgets scrolled out of their area are left out).

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QWidget>

inline QString describeWidget(const QWidget *w)
{
    QString path;
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty()) {
            path = p->objectName();
            break;
        }
    }
    return QString::fromLatin1(w->metaObject()->className()) + u'@' + path;
}

inline QStringList cutTexts(QWidget *root)
{
    QStringList cut;
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        // (A grid's title row draws on its own inner area, which covers it.)
        const QWidget *drawn = qobject_cast<QHeaderView *>(w) ? static_cast<QHeaderView *>(w)->viewport() : w;
        if (!w->isVisibleTo(root) || w->width() <= 0 || drawn->visibleRegion().isEmpty())
            continue;
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            // A page of fields needs no scrolling at the window's size.
            if (area->horizontalScrollBar()->isVisible() || area->verticalScrollBar()->isVisible())
                cut << QStringLiteral("%1 needs scroll bars (%2x%3 in %4x%5)")
                           .arg(describeWidget(area))
                           .arg(area->widget() ? area->widget()->width() : 0)
                           .arg(area->widget() ? area->widget()->height() : 0)
                           .arg(area->viewport()->width())
                           .arg(area->viewport()->height());
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            const QString text = label->text();
            if (text.isEmpty() || label->wordWrap() || Qt::mightBeRichText(text) || label->pixmap().isNull() == false)
                continue;
            const QSize need = label->fontMetrics().size(Qt::TextShowMnemonic, text);
            const QRect room = label->contentsRect().marginsRemoved(
                QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
            if (need.width() > room.width() + 1 || need.height() > room.height() + 2)
                cut << QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
                           .arg(describeWidget(label), text.left(40))
                           .arg(need.width())
                           .arg(need.height())
                           .arg(room.width())
                           .arg(room.height());
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            const bool textButton = qobject_cast<QPushButton *>(button) || qobject_cast<QCheckBox *>(button)
                                    || qobject_cast<QRadioButton *>(button);
            if (button->text().isEmpty() || !textButton)
                continue;
            // Only the text's own width against the room the style leaves it.
            const int need = button->fontMetrics().size(0, QString(button->text()).remove(u'&')).width();
            const int frame = qobject_cast<QPushButton *>(button) ? 8 : 20;
            if (need + frame > button->width())
                cut << QStringLiteral("%1 \"%2\" needs %3, has %4")
                           .arg(describeWidget(button), button->text())
                           .arg(need + frame)
                           .arg(button->width());
        } else if (auto *header = qobject_cast<QHeaderView *>(w)) {
            if (header->orientation() != Qt::Horizontal || !header->model())
                continue;
            for (int s = 0; s < header->count(); ++s) {
                if (header->isSectionHidden(s) || header->sectionSize(s) <= 0)
                    continue;
                const int x = header->sectionViewportPosition(s);
                if (x < 0 || x + header->sectionSize(s) > header->viewport()->width())
                    continue;  // scrolled out of sight: the grid's scroll bar reaches it
                const QString title = header->model()->headerData(s, Qt::Horizontal).toString();
                // The style draws the titles of selected columns in bold where the grid marks them.
                QFont bold = header->font();
                bold.setBold(header->highlightSections());
                const int need = QFontMetrics(bold).size(0, title).width() + 4;
                if (!title.isEmpty() && need > header->sectionSize(s))
                    cut << QStringLiteral("%1 column \"%2\" needs %3, has %4")
                               .arg(describeWidget(header), title)
                               .arg(need)
                               .arg(header->sectionSize(s));
            }
        } else if (auto *bar = qobject_cast<QTabBar *>(w)) {
            // Every tab in the row, its caption whole (no scrolling to find a page).
            for (int i = 0; i < bar->count(); ++i) {
                if (!bar->isTabVisible(i))
                    continue;
                const QRect r = bar->tabRect(i);
                const int need = bar->fontMetrics().horizontalAdvance(QString(bar->tabText(i)).remove(u'&'));
                if (r.left() < 0 || r.right() > bar->width() || need > r.width())
                    cut << QStringLiteral("%1 tab \"%2\" is not wholly shown (%3 of %4 wide, at %5 in %6)")
                               .arg(describeWidget(bar), bar->tabText(i))
                               .arg(r.width())
                               .arg(need)
                               .arg(r.left())
                               .arg(bar->width());
            }
        } else if (auto *list = qobject_cast<QListWidget *>(w)) {
            const QRect room = list->viewport()->rect();
            for (int i = 0; i < list->count(); ++i) {
                const QRect r = list->visualItemRect(list->item(i));
                const int textRight = r.left() + list->fontMetrics().horizontalAdvance(list->item(i)->text()) + 4;
                if (r.top() < room.top() || r.bottom() > room.bottom() || r.left() < room.left()
                    || textRight > room.right())
                    cut << QStringLiteral("%1 entry %2 \"%3\" is not wholly shown (%4 of %5 wide)")
                               .arg(describeWidget(list))
                               .arg(i)
                               .arg(list->item(i)->text())
                               .arg(textRight - r.left())
                               .arg(room.width());
            }
        }
    }
    return cut;
}

// Saves a picture of the window as NAME.png (in TESSORAN_SCREENSHOTS, else in screenshots/ of the
// build folder) and answers the texts in it that are not readable whole.
inline QStringList savePicture(QWidget *window, const QString &name)
{
    QString folder = qEnvironmentVariable("TESSORAN_SCREENSHOTS");
    if (folder.isEmpty())
        folder = QStringLiteral(TESSORAN_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    QCoreApplication::processEvents();
    window->grab().save(folder + u'/' + name + QStringLiteral(".png"));
    return cutTexts(window);
}
