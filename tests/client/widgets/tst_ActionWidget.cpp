/*
 * Drives an ActionWidget strip through masks and per-button states and checks which buttons are
 * shown, enabled and given which icon, then that a click reports the row number the strip was made
 * with. Buttons have no accessors here, so the helpers find them by object name through a table of
 * keys. The keys are powers of two that add up to a mask, with 0 for the forbidden icon. Each data
 * function feeds the test function of the same name, and the resources are set up first because
 * the icon checks load images from them.
 */
#include "ActionWidget.h"
#include "TessalResources.h"

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Object names by key, in the order of the keys.
const QMap<int, QString> kButtonNames = {
    {0, "pushButForbidden"}, {1, "pushButDel"},   {2, "pushButEdit"},  {4, "pushButApp"},  {8, "pushButSave"},
    {16, "pushButCancel"},   {32, "pushButUp"},   {64, "pushButDown"}, {128, "pushButAdd"}, {256, "pushBtnPptp"},
};

// Looks the button up by object name, so a renamed button gives a null pointer, which the callers
// use unchecked. Pass only keys of the table: for another key the name is null and findChild()
// does not filter by it.
QPushButton *button(ActionWidget &p_strip, int p_iKey)
{
    return p_strip.findChild<QPushButton *>(kButtonNames.value(p_iKey));
}

// Keys of the buttons shown, and of the buttons shown and enabled, as text
// ("1 2 4"), so a failing row names the buttons that differ.
QString shownKeys(ActionWidget &p_strip, bool p_boEnabledOnly)
{
    QStringList keys;
    // QMap iterates in ascending key order, so the expected texts in the data rows have to list
    // their keys in that order too.
    for (auto it = kButtonNames.cbegin(); it != kButtonNames.cend(); ++it) {
        QPushButton *b = button(p_strip, it.key());
        // isVisibleTo() asks whether the button would be seen if the strip were shown. The strips
        // tested this way are never shown, so isVisible() would be false for every button.
        if (b->isVisibleTo(&p_strip) && (!p_boEnabledOnly || b->isEnabled()))
            keys << QString::number(it.key());
    }
    return keys.join(' ');
}

// Takes the icon's first available size, so the pixmap comes back unscaled and can be compared
// pixel by pixel with the resource file. An icon without sizes gives a null image.
QImage iconImage(const QIcon &p_icon)
{
    const QList<QSize> sizes = p_icon.availableSizes();
    return sizes.isEmpty() ? QImage() : p_icon.pixmap(sizes.first()).toImage();
}

using States = QList<QPair<int, int>>; // key, state

} // namespace

class tst_ActionWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void masksAndStates_data();
    void masksAndStates();
    void pptpIconFollowsItsState_data();
    void pptpIconFollowsItsState();
    void buttonsReportTheirRow_data();
    void buttonsReportTheirRow();
    void toolTipsAndMenu();
};

void tst_ActionWidget::initTestCase()
{
    QVERIFY(TessalResources::init());
}

void tst_ActionWidget::masksAndStates_data()
{
    // Each row gives the mask, the states set one by one, the keys expected to be shown and to be
    // enabled, and one key whose buttonState() is read back at the end.
    QTest::addColumn<int>("mask");
    QTest::addColumn<States>("states");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<int>("readKey");
    QTest::addColumn<int>("readState");

    // With no bit set the strip shows the forbidden button in place of the others, and that button
    // is disabled, so the enabled list is empty.
    QTest::newRow("mask 0: forbidden only, disabled") << 0 << States{} << "0" << "" << 0 << 0;
    QTest::newRow("mask 7: delete, edit, connect") << 7 << States{} << "1 2 4" << "1 2 4" << 1 << 0;
    // 511 is 1 + 2 + 4 and so on up to 256, the sum of all nine button keys. The forbidden button
    // is then hidden, which is why 0 is missing from the list.
    QTest::newRow("mask 511: every button") << 511 << States{} << "1 2 4 8 16 32 64 128 256"
                                            << "1 2 4 8 16 32 64 128 256" << 0 << 0;
    // 24 is 8 + 16, save and cancel. State 1 keeps save visible but disabled, so 8 is in the shown
    // list only.
    QTest::newRow("mask 24, save disabled by state 1")
        << 24 << States{{8, 1}} << "8 16" << "16" << 8 << 1;
    // The mask shows or hides save, cancel, up and down but leaves their
    // enabled state: a save disabled before stays disabled.
    QTest::newRow("save disabled, then mask 24") << -24 << States{{8, 1}} << "8 16" << "16" << 8 << 1;
    QTest::newRow("state 0 hides and disables delete") << 7 << States{{1, 0}} << "2 4" << "2 4" << 1 << 0;
    QTest::newRow("state 0 hides and disables add") << 128 << States{{128, 0}} << "" << "" << 128 << 0;
    // Mask 1 shows delete alone. State 2 then shows and enables down (64) without touching the
    // others, so a state set later overrides the mask for its own key.
    QTest::newRow("state 2 shows a button the mask hid") << 1 << States{{64, 2}} << "1 64" << "1 64" << 64 << 2;
    // A key without a button changes nothing and reads back as state 0, though 2 was set for it.
    QTest::newRow("unknown key 512 ignored") << 7 << States{{512, 2}} << "1 2 4" << "1 2 4" << 512 << 0;
    // 3 is the sum of delete and edit, but setButtonState() takes a single key and not a mask:
    // state 0 hides neither of them.
    QTest::newRow("key 3 is no button") << 7 << States{{3, 0}} << "1 2 4" << "1 2 4" << 3 << 0;
    // States leave the forbidden button alone. It was shown by mask 0 and stays next to the pptp
    // button, hence "0 256" shown and only 256 enabled.
    QTest::newRow("pptp idle shows and enables") << 0 << States{{256, 3}} << "0 256" << "256" << 256 << 3;
    QTest::newRow("pptp state 0 hides") << 256 << States{{256, 0}} << "" << "" << 256 << 0;
    QTest::newRow("pptp state 1 disables") << 256 << States{{256, 1}} << "256" << "" << 256 << 1;
}

void tst_ActionWidget::masksAndStates()
{
    QFETCH(int, mask);
    QFETCH(States, states);
    QFETCH(QString, shown);
    QFETCH(QString, enabled);
    QFETCH(int, readKey);
    QFETCH(int, readState);

    ActionWidget strip(nullptr, 3);
    // A negative mask: the states come first, then the mask.
    if (mask >= 0)
        strip.setButtons(mask);
    // Applied in list order, each on top of what the earlier calls left.
    for (const auto &state : states)
        strip.setButtonState(state.first, state.second);
    // The minus sign only marks the reversed order: -24 becomes mask 24 again here.
    if (mask < 0)
        strip.setButtons(-mask);

    QCOMPARE(shownKeys(strip, false), shown);
    QCOMPARE(shownKeys(strip, true), enabled);
    // Reading the state back checks what the strip reports, apart from what its buttons look like.
    QCOMPARE(strip.buttonState(readKey), readState);
}

void tst_ActionWidget::pptpIconFollowsItsState_data()
{
    // The states are set one after another on the same strip, and the icon expected is the one
    // left after the last of them.
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("shown");

    QTest::newRow("3: power") << QList<int>{3} << ":/images/power.png" << true;
    QTest::newRow("4: in progress") << QList<int>{3, 4} << ":/images/power_ing.png" << true;
    QTest::newRow("5: on") << QList<int>{3, 4, 5} << ":/images/power_on.png" << true;
    QTest::newRow("5 then 3: power again") << QList<int>{5, 3} << ":/images/power.png" << true;
    // State 0 hides the button and also changes its icon: the strip went from 3 to 0 and was never
    // in state 5, yet the icon is the "on" one.
    QTest::newRow("0: on, hidden") << QList<int>{3, 0} << ":/images/power_on.png" << false;
}

void tst_ActionWidget::pptpIconFollowsItsState()
{
    QFETCH(QList<int>, states);
    QFETCH(QString, icon);
    QFETCH(bool, shown);

    ActionWidget strip(nullptr, 0);
    strip.setButtons(ActionWidget::BUTTON_PPTP);
    for (const int state : states)
        strip.setButtonState(ActionWidget::BUTTON_PPTP, state);
    QPushButton *pptp = button(strip, 256);
    QCOMPARE(pptp->isVisibleTo(&strip), shown);
    // One column serves both checks, since in these rows a shown button is also enabled and a
    // hidden one disabled. State 1, which would separate the two, has its row in
    // masksAndStates_data().
    QCOMPARE(pptp->isEnabled(), shown);
    // A missing resource would give a null image, and two null images compare equal, so the file
    // is checked first.
    QVERIFY(!QPixmap(icon).isNull());
    QCOMPARE(iconImage(pptp->icon()), QPixmap(icon).toImage());
}

void tst_ActionWidget::buttonsReportTheirRow_data()
{
    // SIGNAL() puts a code digit in front of the signature, which the test has to cut off before
    // comparing.
    QTest::addColumn<int>("key");
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("delete") << 1 << QByteArray(SIGNAL(sigDeleteClicked(int)));
    QTest::newRow("edit") << 2 << QByteArray(SIGNAL(sigEditClicked(int)));
    QTest::newRow("connect") << 4 << QByteArray(SIGNAL(sigConnectClicked(int)));
    QTest::newRow("save") << 8 << QByteArray(SIGNAL(sigSaveClicked(int)));
    QTest::newRow("cancel") << 16 << QByteArray(SIGNAL(sigCancelClicked(int)));
    QTest::newRow("up") << 32 << QByteArray(SIGNAL(sigUpClicked(int)));
    QTest::newRow("down") << 64 << QByteArray(SIGNAL(sigDownClicked(int)));
    QTest::newRow("add") << 128 << QByteArray(SIGNAL(sigAddClicked(int)));
    QTest::newRow("pptp") << 256 << QByteArray(SIGNAL(sigPptpClicked(int)));
}

void tst_ActionWidget::buttonsReportTheirRow()
{
    QFETCH(int, key);
    QFETCH(QByteArray, signal);

    // The strip sits in a table that is then sorted: the row it reports is
    // still the one it was made with.
    QWidget table;
    auto *strip = new ActionWidget(&table, 42);
    // All nine buttons are shown, so that whichever key the row names can be clicked.
    strip->setButtons(511);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));

    // One spy for each of the nine signals, so a click that emits a wrong signal, or a second one
    // besides its own, fails as well.
    QList<QSignalSpy *> spies;
    for (const char *other : {SIGNAL(sigDeleteClicked(int)), SIGNAL(sigEditClicked(int)),
                              SIGNAL(sigConnectClicked(int)), SIGNAL(sigSaveClicked(int)),
                              SIGNAL(sigCancelClicked(int)), SIGNAL(sigUpClicked(int)), SIGNAL(sigDownClicked(int)),
                              SIGNAL(sigAddClicked(int)), SIGNAL(sigPptpClicked(int))})
        spies << new QSignalSpy(strip, other);
    QTest::mouseClick(button(*strip, key), Qt::LeftButton);

    for (QSignalSpy *spy : spies) {
        // QSignalSpy::signal() has no code digit: "2sigEditClicked(int)" from the row becomes
        // "sigEditClicked(int)" to match.
        const bool isThis = spy->signal() == signal.mid(1);
        QCOMPARE(spy->count(), isThis ? 1 : 0);
        if (isThis)
            QCOMPARE(spy->first().first().toInt(), 42);
    }
    qDeleteAll(spies);

    // The forbidden icon is connected to nothing and cannot be pressed.
    QSignalSpy anyDelete(strip, SIGNAL(sigDeleteClicked(int)));
    // Mask 0 replaces the 511 from above and brings the forbidden button into view for the click.
    strip->setButtons(0);
    QTest::mouseClick(button(*strip, 0), Qt::LeftButton);
    QCOMPARE(anyDelete.count(), 0);
}

void tst_ActionWidget::toolTipsAndMenu()
{
    ActionWidget strip(nullptr, 1);
    QCOMPARE(button(strip, 1)->toolTip(), QString("<html><head/><body><p>Delete this item</p></body></html>"));
    QCOMPARE(button(strip, 2)->toolTip(), QString("<html><head/><body><p>Edit this item</p></body></html>"));
    // The forbidden button carries the delete text as its status tip, while its tool tip stays
    // empty, as checked below.
    QCOMPARE(button(strip, 0)->statusTip(), button(strip, 1)->toolTip());

    // Neither 0 nor the unknown key 512 takes a tool tip. Key 4 does, and its new text replaces
    // the old one.
    strip.setButtonToolTip(0, "ignored");
    strip.setButtonToolTip(512, "ignored");
    strip.setButtonToolTip(4, "Applications");
    QVERIFY(button(strip, 0)->toolTip().isEmpty());
    QCOMPARE(button(strip, 4)->toolTip(), QString("Applications"));

    QMenu menu;
    strip.setAddMenu(&menu);
    QCOMPARE(button(strip, 128)->menu(), &menu);
    // The zero width takes away the arrow that a push button draws once it has a menu.
    QCOMPARE(button(strip, 128)->styleSheet(), QString("QPushButton::menu-indicator{width:0px;}"));

    strip.setWhiteIcons();
    // Guards the next comparison against passing on two null images.
    QVERIFY(!QPixmap(":/images/add_White.png").isNull());
    QCOMPARE(iconImage(button(strip, 128)->icon()), QPixmap(":/images/add_White.png").toImage());
    QCOMPARE(iconImage(button(strip, 2)->icon()), QPixmap(":/images/edit_White.png").toImage());
    QCOMPARE(iconImage(button(strip, 1)->icon()), QPixmap(":/images/delete_White.png").toImage());
}

// Widgets need a QApplication, which this macro creates. The moc file is included below because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_ActionWidget)
#include "tst_ActionWidget.moc"
