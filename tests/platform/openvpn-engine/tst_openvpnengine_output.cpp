// What of openvpn's output a connection passes on: lines that come again
// soon are counted, not repeated, on a clock the test moves itself.
#include "OutputFilter.h"

#include <QtTest>

using OpenvpnEngine::OutputFilter;

class tst_OpenvpnEngineOutput : public QObject
{
    Q_OBJECT

private slots:
    void repeatsAreCounted_data();
    void repeatsAreCounted();
    void forgottenLineKeepsItsCount();
};

void tst_OpenvpnEngineOutput::repeatsAreCounted_data()
{
    // Input: "<ms>:<line>" adds a line at that time, "<ms>:" only lets the
    // time pass to there, "end" is the connection's end.
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("output");

    QTest::newRow("distinct lines pass at once")
        << QStringList{"0:a", "1:b", "2:c"} << QStringList{"a", "b", "c"};
    QTest::newRow("a repeat is counted until the line keeps away")
        << QStringList{"0:a", "1000:a", "2000:a", "11999:", "12000:"}
        << QStringList{"a", "a (repeated 2 times)"};
    QTest::newRow("a cycle of lines is counted line by line")
        << QStringList{"0:a", "10:b", "500:a", "510:b", "1000:a", "1010:b", "end"}
        << QStringList{"a", "b", "a (repeated 2 times)", "b (repeated 2 times)"};
    QTest::newRow("a line back after the window passes again")
        << QStringList{"0:a", "10000:a", "10001:b"} << QStringList{"a", "a", "b"};
    QTest::newRow("a count goes out before a line that comes later")
        << QStringList{"0:a", "1:a", "20000:b"} << QStringList{"a", "a (repeated 1 time)", "b"};
    QTest::newRow("the end reports what is left, once")
        << QStringList{"0:a", "1:a", "end", "2:"} << QStringList{"a", "a (repeated 1 time)"};
    QTest::newRow("a line without a repeat leaves no count")
        << QStringList{"0:a", "end"} << QStringList{"a"};
}

void tst_OpenvpnEngineOutput::repeatsAreCounted()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, output);
    QStringList got;
    OutputFilter filter([&got](const std::string &p_sLine) { got << QString::fromStdString(p_sLine); });
    const OutputFilter::Clock::time_point start;
    for (const QString &step : input) {
        if (step == QLatin1String("end")) {
            filter.flush();
            continue;
        }
        const int colon = step.indexOf(QLatin1Char(':'));
        const auto at = start + std::chrono::milliseconds(step.left(colon).toInt());
        const QString line = step.mid(colon + 1);
        if (line.isEmpty())
            filter.tick(at);
        else
            filter.add(line.toStdString(), at);
    }
    QCOMPARE(got, output);
}

void tst_OpenvpnEngineOutput::forgottenLineKeepsItsCount()
{
    // A line that keeps coming back, a second a time for two minutes and a
    // half: its count every minute. And more distinct lines than are
    // remembered: the one unseen longest is let go with its count.
    QStringList got;
    OutputFilter filter([&got](const std::string &p_sLine) { got << QString::fromStdString(p_sLine); });
    const OutputFilter::Clock::time_point start;
    for (int s = 0; s <= 150; ++s)
        filter.add("x", start + std::chrono::seconds(s));
    QCOMPARE(got, (QStringList{"x", "x (repeated 59 times)", "x (repeated 60 times)"}));

    got.clear();
    const auto later = start + std::chrono::seconds(151);
    for (size_t i = 0; i < OutputFilter::kMaxRemembered; ++i)
        filter.add("line " + std::to_string(i), later);
    QCOMPARE(got.size(), int(OutputFilter::kMaxRemembered) + 1);
    QCOMPARE(got.at(got.size() - 2), QStringLiteral("x (repeated 31 times)"));
    filter.add("x", later);
    QCOMPARE(got.last(), QStringLiteral("x"));
}

QTEST_GUILESS_MAIN(tst_OpenvpnEngineOutput)
#include "tst_openvpnengine_output.moc"
