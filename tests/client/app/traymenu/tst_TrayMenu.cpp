/*
 * Checks the entries of the tray menu and the signals they send, using a store that is filled once
 * for both tests. Each test builds its own TrayMenu and calls rebuild() with the id of the
 * connected VPN, or -1 for none, before it looks at the menu. Entries are addressed by position,
 * so a change in the menu's order has to be followed in both tests.
 */
#include "TrayMenu.h"

#include "StoreFixture.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

// The tray menu built from the store a login fills (see StoreFixture.h):
// anna.admin is a member of PLANT-NORTH (1) and PLANT-SOUTH (2) of
// "Kervale Automation" and of GRID-EAST (4) of "Nordwerk <b>Energy</b>".
class tst_TrayMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void memberVpnsUnderTheirOrganisation();
    void actionsSayWhatWasChosen();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<StoreFixture> m_pStore;
};

namespace {

// Writes separators as "-", so that one list comparison covers texts, order and grouping.
QStringList textsOf(const QList<QAction *> &p_actions)
{
    QStringList texts;
    for (QAction *action : p_actions)
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

void tst_TrayMenu::initTestCase()
{
    // Lets the signal spy record ObjectId arguments, which are read back through QVariant.
    qRegisterMetaType<ObjectId>("ObjectId");
    QVERIFY(m_dir.isValid());
    m_pStore = std::make_unique<StoreFixture>(m_dir.path());
    QVERIFY(m_pStore->start());
    QVERIFY(m_pStore->load(StoreFixture::Account::OrgAdmin));
}

void tst_TrayMenu::memberVpnsUnderTheirOrganisation()
{
    QWidget owner;
    TrayMenu tray(&owner);
    tray.rebuild(2);
    QMenu *menu = tray.menu();
    QCOMPARE(textsOf(menu->actions()),
             (QStringList{"Kervale Automation", "Nordwerk <b>Energy</b>", "-", "&Show log", "-", "&About Qt", "-",
                          "&Quit"}));
    QMenu *kervale = menu->actions().at(0)->menu();
    QVERIFY(kervale);
    // SERVICE-DESK (3) is not hers.
    QCOMPARE(textsOf(kervale->actions()), (QStringList{"PLANT-NORTH", "PLANT-SOUTH"}));
    QVERIFY(kervale->actions().at(0)->icon().isNull());
    QVERIFY(!kervale->actions().at(1)->icon().isNull()); // connected
    QCOMPARE(textsOf(menu->actions().at(1)->menu()->actions()), QStringList{"GRID-EAST"});

    // Nothing connected: no tick; the old submenus go.
    tray.rebuild(-1);
    // Objects released with deleteLater() stay children until this event is delivered; old
    // submenus waiting for it would make the count 4 instead of 2.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
    QVERIFY(menu->actions().at(0)->menu()->actions().at(1)->icon().isNull());
}

void tst_TrayMenu::actionsSayWhatWasChosen()
{
    QWidget owner;
    TrayMenu tray(&owner);
    tray.rebuild(-1);
    QSignalSpy chosen(&tray, &TrayMenu::vpnChosen);
    QSignalSpy log(&tray, &TrayMenu::showLogRequested);
    QSignalSpy quit(&tray, &TrayMenu::quitRequested);
    // Second organisation, first VPN: GRID-EAST. The signal must carry its id 4, not its position
    // 0.
    tray.menu()->actions().at(1)->menu()->actions().at(0)->trigger();
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).value<ObjectId>(), ObjectId(4));
    tray.menu()->actions().at(3)->trigger();
    QCOMPARE(log.count(), 1);
    tray.menu()->actions().at(7)->trigger();
    QCOMPARE(quit.count(), 1);
}

QTEST_MAIN(tst_TrayMenu)
#include "tst_TrayMenu.moc"
