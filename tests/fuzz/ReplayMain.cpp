// Replays a harness's checked-in corpus as an ordinary test, so the harnesses
// build with the tree and every seed (crash regressions included) keeps
// passing under the normal and the sanitizer builds without clang.
#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class FuzzReplay final : public QObject
{
    Q_OBJECT
private slots:
    void replay_data()
    {
        QTest::addColumn<QString>("path");
        const QDir dir(QStringLiteral(TESSAL_FUZZ_CORPUS));
        const QStringList names = dir.entryList(QDir::Files, QDir::Name);
        QVERIFY2(!names.isEmpty(), "the harness has no seed corpus");
        for (const QString &name : names)
            QTest::newRow(qPrintable(name)) << dir.filePath(name);
    }
    void replay()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
    }
};

int main(int argc, char **argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    FuzzReplay test;
    return QTest::qExec(&test, argc, argv);
}

#include "ReplayMain.moc"
