#pragma once

class QListWidget;
class QStackedWidget;

// The page rule of the main window's page stack: a request names a page
// (the devices page up to the map), the page shown before the last switch
// (PAGE_PREVIOUS) or the page of the side menu's current entry
// (PAGE_FROM_MENU); the connections page comes only from the menu, and any
// other number shows nothing new. Every request remembers the page shown
// before it.
class PageSwitcher
{
public:
    // The widgets are the window's and outlive the switcher.
    PageSwitcher(QStackedWidget *p_pStack, QListWidget *p_pMenu);

    void switchTo(int p_iPageNum);
    // Shows a page as it is, remembering nothing.
    void show(int p_iPage);
    // The page shown now becomes the one to go back to.
    void rememberCurrent();
    int current() const;
    int previous() const { return m_iPrevious; }

private:
    QStackedWidget *m_pStack;
    QListWidget *m_pMenu;
    int m_iPrevious = 0;
};
