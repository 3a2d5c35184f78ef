#pragma once

#include <QWidget>

class QStackedWidget;
class QTabBar;

// A page control whose tabs can be hidden one by one while a page stays shown: the main window
// hides every tab at the terminal level and still shows the court display. pageChanged reports
// only a change made by a person (a click on a tab); pages set by the program change silently.
class PageControl : public QWidget {
    Q_OBJECT
public:
    explicit PageControl(QWidget *parent = nullptr);

    int addPage(QWidget *page, const QString &caption);
    int count() const;
    QWidget *page(int index) const;
    int indexOf(QWidget *page) const;

    void setPageVisible(int index, bool visible);
    bool pageVisible(int index) const;
    // The tab row shows while at least one tab is visible.
    bool tabsShown() const;

    int currentIndex() const;
    QWidget *currentPage() const;
    // Shows a page as a program step: no pageChanged.
    void setCurrentIndex(int index);
    // Shows a page as a person's click would: pageChanged follows when the page changes.
    void selectPage(int index);

    QTabBar *tabBar() const { return m_tabs; }

Q_SIGNALS:
    void pageChanged(int index);

private:
    void updateTabRow();

    QTabBar *m_tabs;
    QStackedWidget *m_stack;
    bool m_programChange = false;
};
