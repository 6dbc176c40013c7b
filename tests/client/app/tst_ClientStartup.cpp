#include "ClientStartup.h"
#include "ForwardingDesktop.h"
#include "LinuxDesktop.h"
#include "ScriptedMessageBox.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The checks before the login: a second instance is refused; an update is
// offered only when the user asked for automatic updates and the
// maintenance tool beside the installation reports one, and Yes hands over
// to its updater. The tool here is a script that notes how it was called.
class tst_ClientStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void secondInstanceIsRefused();
    void updateQuestion_data();
    void updateQuestion();
    void updaterThatCannotStartIsReported();

private:
    // A maintenance tool that logs its arguments; with --checkupdates it
    // prints p_sOutput and exits with p_iCode.
    void installTool(const QByteArray &p_sOutput, int p_iCode);
    QStringList toolCalls() const;
    void setAutomaticUpdate(const QVariant &p_value);

    QTemporaryDir m_dir;
    QString m_sInstall;
};

namespace {

// Answers Yes to the update question after taking the tool away, so the
// updater cannot be started; records every box.
class ToolTakingBoxes final : public IMessageBox
{
public:
    explicit ToolTakingBoxes(const QString &p_sTool) : m_sTool(p_sTool) {}
    QStringList calls;
    QMessageBox::StandardButton ask(Kind, QWidget *, const QString &p_sTitle, const QString &p_sText,
                                    QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        calls << p_sTitle + "|" + p_sText;
        QFile::remove(m_sTool);
        return QMessageBox::Yes;
    }

private:
    QString m_sTool;
};

// The real desktop, but the client counts as the only one running: the rows
// below are about the update question, and other programs named like the
// client may run beside the tests.
class SingleInstanceDesktop final : public ForwardingDesktop
{
public:
    using ForwardingDesktop::ForwardingDesktop;
    int countProcesses(const QString &) override { return 1; }
};

const QString kQuestion = QStringLiteral("A new version of Tessal is available.\nWould you want to install it now?");

} // namespace

void tst_ClientStartup::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_sInstall = m_dir.filePath("install");
    QDir().mkpath(m_sInstall + "/bin");
    qputenv("XDG_CONFIG_HOME", m_dir.filePath("home").toUtf8());
}

void tst_ClientStartup::init()
{
    QFile::remove(m_sInstall + "/TessalTool");
    QFile::remove(m_sInstall + "/calls");
    setAutomaticUpdate(QVariant());
}

void tst_ClientStartup::installTool(const QByteArray &p_sOutput, int p_iCode)
{
    QFile tool(m_sInstall + "/TessalTool");
    QVERIFY(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/calls\"\n"
               "if [ \"$1\" = --checkupdates ]; then printf '%s' '"
               + p_sOutput + "'; exit " + QByteArray::number(p_iCode) + "; fi\n");
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList tst_ClientStartup::toolCalls() const
{
    QFile calls(m_sInstall + "/calls");
    if (!calls.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(calls.readAll()).split('\n', Qt::SkipEmptyParts);
}

void tst_ClientStartup::setAutomaticUpdate(const QVariant &p_value)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Kervale", "tessal_usr");
    if (p_value.isValid())
        settings.setValue("automatic_update", p_value);
    else
        settings.remove("automatic_update");
}

// Two running programs named like the client: the start-up stops with the
// information box (main then ends with exit code 0); once they are gone it
// goes on.
void tst_ClientStartup::secondInstanceIsRefused()
{
    const QString fake = m_dir.filePath("TessalClient");
    QVERIFY(QFile::copy("/bin/sleep", fake));
    QProcess first, second;
    for (QProcess *process : {&first, &second}) {
        process->start(fake, {"30"});
        QVERIFY(process->waitForStarted());
    }
    LinuxDesktop desktop(m_sInstall + "/bin", 5000);
    ScriptedMessageBox boxes;
    QVERIFY(ClientStartup(desktop, boxes).endsBeforeLogin());
    QCOMPARE(boxes.calls().size(), 1);
    QCOMPARE(boxes.calls().first().kind, IMessageBox::Kind::Information);
    QCOMPARE(boxes.calls().first().sTitle, QString("Information"));
    QCOMPARE(boxes.calls().first().sText, QString("Instance of Tessal already exists"));

    for (QProcess *process : {&first, &second}) {
        process->kill();
        process->waitForFinished();
    }
    boxes.clear();
    QVERIFY(!ClientStartup(desktop, boxes).endsBeforeLogin());
    QVERIFY(boxes.calls().isEmpty());
}

void tst_ClientStartup::updateQuestion_data()
{
    QTest::addColumn<QVariant>("automatic");
    QTest::addColumn<QByteArray>("output"); // of --checkupdates; "-" = no tool
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("ends");

    const QStringList check{"--checkupdates"};
    const QStringList update{"--checkupdates", "--updater"};
    QTest::newRow("flag missing: no check") << QVariant() << QByteArray("1.4.0") << 0 << int(QMessageBox::Yes)
                                           << false << QStringList() << false;
    QTest::newRow("flag false: no check") << QVariant(false) << QByteArray("1.4.0") << 0 << int(QMessageBox::Yes)
                                         << false << QStringList() << false;
    QTest::newRow("update, Yes: updater, end") << QVariant(true) << QByteArray("1.4.0") << 0
                                              << int(QMessageBox::Yes) << true << update << true;
    QTest::newRow("update, No: go on") << QVariant(true) << QByteArray("1.4.0") << 0 << int(QMessageBox::No) << true
                                      << check << false;
    QTest::newRow("no output: no update") << QVariant(true) << QByteArray() << 0 << int(QMessageBox::Yes) << false
                                         << check << false;
    QTest::newRow("exit code 1: no update") << QVariant(true) << QByteArray("1.4.0") << 1 << int(QMessageBox::Yes)
                                           << false << check << false;
    QTest::newRow("no tool") << QVariant(true) << QByteArray("-") << 0 << int(QMessageBox::Yes) << false
                             << QStringList() << false;
}

void tst_ClientStartup::updateQuestion()
{
    QFETCH(QVariant, automatic);
    QFETCH(QByteArray, output);
    QFETCH(int, code);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(QStringList, calls);
    QFETCH(bool, ends);
    setAutomaticUpdate(automatic);
    if (output != "-")
        installTool(output, code);

    LinuxDesktop real(m_sInstall + "/bin", 5000);
    SingleInstanceDesktop desktop(real);
    ScriptedMessageBox boxes;
    boxes.answer(QMessageBox::StandardButton(answer));
    QCOMPARE(ClientStartup(desktop, boxes).endsBeforeLogin(), ends);
    if (asked) {
        QCOMPARE(boxes.calls().size(), 1);
        QCOMPARE(boxes.calls().first().kind, IMessageBox::Kind::Question);
        QCOMPARE(boxes.calls().first().sTitle, QString("Update available"));
        QCOMPARE(boxes.calls().first().sText, kQuestion);
        QCOMPARE(boxes.calls().first().buttons, QMessageBox::Yes | QMessageBox::No);
    } else {
        QVERIFY(boxes.calls().isEmpty());
    }
    // The updater runs detached: its call shows up on its own time.
    QTRY_COMPARE(toolCalls(), calls);
}

void tst_ClientStartup::updaterThatCannotStartIsReported()
{
    setAutomaticUpdate(true);
    installTool("1.4.0", 0);
    LinuxDesktop real(m_sInstall + "/bin", 5000);
    SingleInstanceDesktop desktop(real);
    ToolTakingBoxes boxes(m_sInstall + "/TessalTool");
    QVERIFY(!ClientStartup(desktop, boxes).endsBeforeLogin());
    QCOMPARE(boxes.calls, QStringList({"Update available|" + kQuestion,
                                       "Warning|Cannot start the maintenance tool process"}));
}

QTEST_MAIN(tst_ClientStartup)
#include "tst_ClientStartup.moc"
