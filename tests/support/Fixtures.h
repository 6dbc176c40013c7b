#pragma once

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

// The test PKI in p_sFolder (tests/fixtures/make-test-pki.sh): CA, server
// and a certificate for each named client, made when missing.
bool makePki(const QString &p_sFolder, const QStringList &p_slClients = QStringList());

} // namespace Fixtures
