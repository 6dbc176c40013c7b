// What of openvpn's output a connection passes on: lines that print key
// material are dropped; lines that come again soon are counted, not
// repeated, on a clock the test moves itself.
#include "OutputFilter.h"

#include <QtTest>

using OpenvpnEngine::OutputFilter;

namespace {

// A filter whose lines are appended to p_slGot.
OutputFilter recordingInto(QStringList &p_slGot)
{
    return OutputFilter([&p_slGot](const std::string &p_sLine) { p_slGot << QString::fromStdString(p_sLine); });
}

} // namespace

class tst_OpenvpnEngineOutput : public QObject
{
    Q_OBJECT

private slots:
    void repeatsAreCounted_data();
    void repeatsAreCounted();
    void forgottenLineKeepsItsCount();
    void keyLinesAreDropped_data();
    void keyLinesAreDropped();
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
    OutputFilter filter = recordingInto(got);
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
    OutputFilter filter = recordingInto(got);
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

void tst_OpenvpnEngineOutput::keyLinesAreDropped_data()
{
    // Lines in the forms openvpn 2.6 prints them (the hex made up).
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("dropped");
    const QString k = QStringLiteral("d2491ec3 6f032947 b592c995 1075f6c3 42b5d7c3 6aed5052 fa57c3b1 e824a530");
    QTest::newRow("tls-crypt key of the control channel")
        << "Outgoing Control Channel Encryption: CIPHER KEY: " + k << true;
    QTest::newRow("its HMAC key") << "Incoming Control Channel Encryption: HMAC KEY: " + k << true;
    QTest::newRow("dynamic tls-crypt key") << "Outgoing dynamic tls-crypt: CIPHER KEY: " + k << true;
    QTest::newRow("data channel key") << "Incoming Data Channel: CIPHER KEY: " + k << true;
    QTest::newRow("master key") << "Master Encrypt (cipher, AES-256-GCM, 256 bits): " + k << true;
    QTest::newRow("master HMAC key, empty") << "Master Decrypt (hmac, [null-digest], 0 bits): " << true;
    QTest::newRow("a key of 128 bits") << QStringLiteral("x: 0f9c0527 09049e13 adf339c9 c72ee394") << true;
    QTest::newRow("key source in one piece")
        << QStringLiteral("Client pre_master: 0f9c052709049e13adf339c9c72ee3940f9c0527") << true;
    QTest::newRow("packet contents") << "ENCRYPT FROM: " + k + " 0000000[more...]" << true;
    // What verbs up to 6 print: nothing of it goes.
    QTest::newRow("cipher set-up") << QStringLiteral("Outgoing Data Channel: Cipher 'AES-256-GCM' initialized with 256 bit key")
                                   << false;
    QTest::newRow("session id") << QStringLiteral("TLS: Initial packet from [AF_INET]172.30.185.162:1194, sid=ab629564 8e07baa8")
                                << false;
    QTest::newRow("three groups") << QStringLiteral("a: 0f9c0527 09049e13 adf339c9 tail") << false;
    QTest::newRow("groups not side by side") << QStringLiteral("0f9c0527 09049e13  adf339c9 c72ee394") << false;
    QTest::newRow("31 digits") << QStringLiteral("id 0f9c052709049e13adf339c9c72ee39") << false;
    QTest::newRow("pushed options") << QStringLiteral("PUSH: Received control message: 'PUSH_REPLY,route 10.210.104.0 "
                                                     "255.255.255.0,peer-id 3,cipher AES-256-GCM'")
                                    << false;
}

void tst_OpenvpnEngineOutput::keyLinesAreDropped()
{
    QFETCH(QString, line);
    QFETCH(bool, dropped);
    QStringList got;
    OutputFilter filter = recordingInto(got);
    const OutputFilter::Clock::time_point start;
    // Repeated too: a dropped line is not counted either.
    filter.add(line.toStdString(), start);
    filter.add(line.toStdString(), start);
    filter.flush();
    QCOMPARE(got.isEmpty(), dropped);
}

QTEST_GUILESS_MAIN(tst_OpenvpnEngineOutput)
#include "tst_openvpnengine_output.moc"
