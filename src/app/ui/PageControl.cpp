/*
 * Keeps a QTabBar and a QStackedWidget in step, with one tab added per page, so that tab and page
 * indices match. `m_programChange` is raised around each change the program makes to the tab bar,
 * so the currentChanged handler ignores the tab moves those changes cause. Only a tab click, or
 * `selectPage`, emits `pageChanged`. Hiding a tab never hides its page: `setCurrentIndex` can show
 * a page whose tab is hidden, and the tab bar then stays on its previous tab.
 */
#include "app/ui/PageControl.h"
#include "platform/GuardedConnect.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

PageControl::PageControl(QWidget *parent) : QWidget(parent)
{
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("MainPageTabs"));
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(true);
    m_stack = new QStackedWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabs);
    layout->addWidget(m_stack, 1);
    connectGuarded(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        // A negative index, such as when the tab bar has no current tab, is ignored.
        if (m_programChange || index < 0)
            return;
        // Emits only when the stack really moved, not when the tab already matched the page shown.
        const bool changed = m_stack->currentIndex() != index;
        m_stack->setCurrentIndex(index);
        if (changed)
            Q_EMIT pageChanged(index);
    });
}

int PageControl::addPage(QWidget *page, const QString &caption)
{
    // Adding the first tab makes it current, which fires currentChanged; the flag keeps that from
    // emitting `pageChanged`.
    m_programChange = true;
    const int index = m_stack->addWidget(page);
    m_tabs->addTab(caption);
    m_programChange = false;
    return index;
}

int PageControl::count() const
{
    return m_stack->count();
}

QWidget *PageControl::page(int index) const
{
    return m_stack->widget(index);
}

int PageControl::indexOf(QWidget *page) const
{
    return m_stack->indexOf(page);
}

void PageControl::setPageVisible(int index, bool visible)
{
    m_programChange = true;
    m_tabs->setTabVisible(index, visible);
    // The tab row follows the page shown wherever it still can.
    if (m_tabs->isTabVisible(m_stack->currentIndex()))
        m_tabs->setCurrentIndex(m_stack->currentIndex());
    m_programChange = false;
    // Runs after the flag is lowered, because hiding the tab row raises no tab change.
    updateTabRow();
}

bool PageControl::pageVisible(int index) const
{
    return m_tabs->isTabVisible(index);
}

bool PageControl::tabsShown() const
{
    return !m_tabs->isHidden();
}

void PageControl::updateTabRow()
{
    bool any = false;
    // One visible tab is enough to show the row. With none, the whole tab bar is hidden.
    for (int i = 0; i < m_tabs->count(); ++i)
        any = any || m_tabs->isTabVisible(i);
    m_tabs->setVisible(any);
}

int PageControl::currentIndex() const
{
    return m_stack->currentIndex();
}

QWidget *PageControl::currentPage() const
{
    return m_stack->currentWidget();
}

void PageControl::setCurrentIndex(int index)
{
    // An index out of range is ignored.
    if (index < 0 || index >= count())
        return;
    m_programChange = true;
    m_stack->setCurrentIndex(index);
    if (m_tabs->isTabVisible(index))
        m_tabs->setCurrentIndex(index);
    m_programChange = false;
}

void PageControl::selectPage(int index)
{
    // Choosing the page already shown emits nothing.
    if (index < 0 || index >= count() || index == m_stack->currentIndex())
        return;
    setCurrentIndex(index);
    Q_EMIT pageChanged(index);
}
