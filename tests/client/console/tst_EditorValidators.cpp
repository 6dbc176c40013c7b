// The user editor's e-mail check (the editors' address checks are the
// widget library's Ipv4Text, tested there and through each editor).
#include "EditorValidators.h"

#include <QtTest>

// Runs EditorValidators::isEmail over a table of texts and compares each verdict with the expected
// one.
class tst_EditorValidators : public QObject
{
    Q_OBJECT

private slots:
    void email_data();
    void email();
};

void tst_EditorValidators::email_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "anna.admin@kervale.test" << true;
    // Capitals count as letters, and the part before the at sign may hold _ % + and -.
    QTest::newRow("upper case") << "ANNA_X%Y+Z-1@KERVALE.IT" << true;
    QTest::newRow("sub-domain") << "a@mail.kervale.info" << true;
    // The longest ending accepted in these rows has four letters ("test", "info"); five are
    // refused.
    QTest::newRow("five-letter tld") << "a@kervale.abcde" << false;
    QTest::newRow("no dot in domain") << "a@kervale" << false;
    QTest::newRow("no local part") << "@kervale.test" << false;
    QTest::newRow("two at signs") << "a@b@kervale.test" << false;
    QTest::newRow("blank inside") << "a b@kervale.test" << false;
    // A valid address at the start is not enough: the whole text must match.
    QTest::newRow("trailing text") << "a@kervale.test x" << false;
    QTest::newRow("digit tld") << "a@kervale.t3st" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_EditorValidators::email()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(EditorValidators::isEmail(text), valid);
}

// No application object is needed, as the check works on plain strings.
QTEST_APPLESS_MAIN(tst_EditorValidators)
#include "tst_EditorValidators.moc"
