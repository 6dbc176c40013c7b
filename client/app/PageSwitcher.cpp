/*
 * Turns a page request into an index of the stacked widget and keeps a one-step history in
 * m_iPrevious, which show() leaves alone.
 */
#include "PageSwitcher.h"

#include "PageNumbers.h"

#include <QListWidget>
#include <QStackedWidget>

PageSwitcher::PageSwitcher(QStackedWidget *p_pStack, QListWidget *p_pMenu)
    : m_pStack(p_pStack)
    , m_pMenu(p_pMenu)
{
}

void PageSwitcher::switchTo(int p_iPageNum)
{
    // Read before show() changes the index: going back from page 3 to page 5 stores 3, so repeated
    // PAGE_PREVIOUS requests swap the two.
    const int shown = current();
    if (p_iPageNum == PAGE_PREVIOUS) {
        show(m_iPrevious);
    } else if (p_iPageNum >= PAGE_DEVICES && p_iPageNum <= PAGE_MAP) {
        show(p_iPageNum);
    } else if (p_iPageNum == PAGE_FROM_MENU) {
        if (QListWidgetItem *item = m_pMenu->currentItem()) {
            bool ok = false;
            const int page = item->data(SIDE_MENU_PAGE_ROLE).toInt(&ok);
            if (ok)
                show(page);
        }
    }
    m_iPrevious = shown;
}

void PageSwitcher::show(int p_iPage)
{
    m_pStack->setCurrentIndex(p_iPage);
}

void PageSwitcher::rememberCurrent()
{
    m_iPrevious = current();
}

int PageSwitcher::current() const
{
    return m_pStack->currentIndex();
}
