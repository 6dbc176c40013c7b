#pragma once

#include <QByteArray>
#include <QString>
#include <QProcess>
#include <QStringList>

// Where a test finds the fixtures: every test registered through
// tessal_add_qtest runs with TESSAL_SOURCE_DIR (and TESSAL_BUILD_DIR) set,
// so files beside the tests are found from the source tree, never from the
// working folder.
namespace Fixtures {

// <source>/tests/fixtures/<p_sRelative>; empty when TESSAL_SOURCE_DIR is unset.
QString path(const QString &p_sRelative = QString());
// <source>/tests/<p_sRelative>, for data files kept beside a test.
QString testsPath(const QString &p_sRelative);

// Runs a command to its end (up to p_iMs); true when it exited with 0.
// Its merged output goes to *p_psOutput, and to a warning on failure.
bool run(const QString &p_sProgram, const QStringList &p_slArguments, int p_iMs = 60000,
         QString *p_psOutput = nullptr);

// Ends a process this test started: terminate, and kill when it does not
// end within p_iMs. Nothing happens when it is not running.
void stop(QProcess &p_process, int p_iMs = 3000);

// The time this test has left before CTest stops it (its TIMEOUT, handed on
// as TESSAL_TEST_TIMEOUT), less a reserve for reporting and cleaning up, so
// that a wait that runs out still says what it waited for. A test run by
// hand (no variable) has no limit.
int timeLeft();
// p_iMs, or the time left when that is shorter: the bound of every wait of
// the helpers here.
int bound(int p_iMs);

// What became of a process: "still runs", "ended with exit code N",
// "crashed", "did not start (...)", and the end of what it wrote to the
// channels this test reads (the rest went to the test's own output).
QString describe(QProcess &p_process);
// The last p_iLines lines of a text, for reports.
QByteArray tail(const QByteArray &p_baText, int p_iLines = 12);

// Waits (bounded, see above) for a whole line on the process's standard
// output and returns it trimmed. When none comes in time or the program
// ends first it returns an empty text and *p_psError says what was awaited
// (p_sWhat), for how long, and what the program did and said.
QByteArray readLine(QProcess &p_process, const QString &p_sWhat, int p_iMs, QString *p_psError);

// The test PKI in p_sFolder (tests/fixtures/make-test-pki.sh): CA, server
// and a certificate for each named client, made when missing.
bool makePki(const QString &p_sFolder, const QStringList &p_slClients = QStringList());

} // namespace Fixtures
