// What openvpn reads from the configuration the engine writes must be what
// the profile checker accepted. openvpn 2.6's own reader is modelled here
// (fgets into a 257-byte line, its tokenizer, inline blocks that end at the
// first line beginning with the closing tag); the engine's output is read
// both by the model and by the checker's parser, and the two must agree.
// Profiles come from a seeded generator that mixes good profiles with the
// lines that used to make the two disagree.

#include "ProfileEvaluator.h"
#include "ProfileParser.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cctype>

using OpenvpnEngine::ProfileEvaluator;
using OpenvpnEngine::ProfileParser;

namespace {

struct Reading
{
    bool ok = true;
    std::string error;
    std::vector<std::pair<std::string, std::vector<std::string>>> directives;
    std::vector<std::pair<std::string, std::string>> blocks;
};

// fgets: at most p_iSize - 1 bytes, or up to and including a line feed.
class ChunkReader
{
public:
    explicit ChunkReader(const std::string &p_sText) : m_sText(p_sText) {}
    bool get(std::string &p_sLine, size_t p_iSize)
    {
        if (m_iPos >= m_sText.size())
            return false;
        size_t end = m_iPos;
        while (end < m_sText.size() && end - m_iPos < p_iSize - 1) {
            if (m_sText[end++] == '\n')
                break;
        }
        p_sLine = m_sText.substr(m_iPos, end - m_iPos);
        m_iPos = end;
        return true;
    }

private:
    const std::string &m_sText;
    size_t m_iPos = 0;
};

bool ovpnSpace(char c) { return c == '\0' || std::isspace(static_cast<unsigned char>(c)); }

// openvpn's parse_line: false for the errors it reports.
bool ovpnParseLine(const std::string &p_sLine, std::vector<std::string> &p_Tokens)
{
    enum { Initial, Unquoted, Quoted, SQuoted, Done } state = Initial;
    bool backslash = false;
    std::string parm;
    p_Tokens.clear();
    const std::string line = p_sLine + '\0';
    for (size_t i = 0; i < line.size(); ++i) {
        const char in = line[i];
        char out = 0;
        if (!backslash && in == '\\' && state != SQuoted) {
            backslash = true;
        } else {
            if (state == Initial) {
                if (!ovpnSpace(in)) {
                    if (in == ';' || in == '#')
                        break;
                    if (!backslash && in == '"') {
                        state = Quoted;
                    } else if (!backslash && in == '\'') {
                        state = SQuoted;
                    } else {
                        out = in;
                        state = Unquoted;
                    }
                }
            } else if (state == Unquoted) {
                if (!backslash && ovpnSpace(in))
                    state = Done;
                else
                    out = in;
            } else if (state == Quoted) {
                if (!backslash && in == '"')
                    state = Done;
                else
                    out = in;
            } else if (state == SQuoted) {
                if (in == '\'')
                    state = Done;
                else
                    out = in;
            }
            if (state == Done) {
                p_Tokens.push_back(parm);
                parm.clear();
                state = Initial;
            }
            if (backslash && out && !(out == '\\' || out == '"' || ovpnSpace(out)))
                return false;
            backslash = false;
        }
        if (out)
            parm += out;
        if (p_Tokens.size() >= 15)
            break;
    }
    // An open quote is an error; every other token ended at the line's end.
    return state == Initial;
}

// read_config_file with check_inline_file and read_inline_file.
Reading openvpnReads(const std::string &p_sConfig)
{
    Reading r;
    ChunkReader reader(p_sConfig);
    std::string line;
    int lineNo = 0;
    auto fail = [&r, &lineNo](const std::string &p_sWhy) {
        r.ok = false;
        r.error = p_sWhy + " at line " + std::to_string(lineNo);
        return r;
    };
    while (reader.get(line, 257)) {
        ++lineNo;
        if (line.size() == 256)
            return fail("maximum option line length exceeded");
        std::vector<std::string> p;
        if (!ovpnParseLine(line, p))
            return fail("parse error");
        if (p.empty())
            continue;
        if (p[0].rfind("--", 0) == 0)
            p[0].erase(0, 2);
        if (p.size() == 1 && !p[0].empty() && p[0].front() == '<' && p[0].back() == '>') {
            const std::string tag = p[0].substr(1, p[0].size() - 2);
            const std::string close = "</" + tag + ">";
            std::string content, inner;
            bool closed = false;
            while (reader.get(inner, 256)) {
                ++lineNo;
                size_t b = 0;
                while (b < inner.size() && std::isspace(static_cast<unsigned char>(inner[b])))
                    ++b;
                if (inner.compare(b, close.size(), close) == 0) {
                    closed = true;
                    break;
                }
                content += inner;
            }
            if (!closed)
                return fail("end tag missing");
            r.blocks.emplace_back(tag, content);
            continue;
        }
        r.directives.emplace_back(p[0], std::vector<std::string>(p.begin() + 1, p.end()));
    }
    return r;
}

// The same configuration as the checker's parser reads it.
Reading checkerReads(const std::string &p_sConfig)
{
    Reading r;
    OpenvpnEngine::ParsedProfile parsed;
    if (!ProfileParser::parse(p_sConfig, parsed, r.error)) {
        r.ok = false;
        return r;
    }
    for (const auto &d : parsed.directives)
        r.directives.emplace_back(d.name, d.args);
    for (const auto &b : parsed.blocks)
        r.blocks.emplace_back(b.tag, b.content);
    return r;
}

QString describe(const Reading &p_r)
{
    QStringList out;
    for (const auto &d : p_r.directives) {
        QString line = QString::fromStdString(d.first);
        for (const auto &a : d.second)
            line += QStringLiteral(" [%1]").arg(QString::fromStdString(a));
        out << line;
    }
    for (const auto &b : p_r.blocks)
        out << QStringLiteral("<%1>%2").arg(QString::fromStdString(b.first), QString::fromStdString(b.second));
    return out.join(QLatin1Char('\n'));
}

const std::string kCert = "-----BEGIN CERTIFICATE-----\nMIIBdGVzdA==\n-----END CERTIFICATE-----\n";
const std::string kKey = "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMG\n-----END PRIVATE KEY-----\n";
const std::string kStatic = "#\n# 2048 bit OpenVPN static key\n#\n-----BEGIN OpenVPN Static key V1-----\n"
                            "0123456789abcdef0123456789abcdef\n-----END OpenVPN Static key V1-----\n";

// Lines that once read differently for the checker and for openvpn, and
// lines that make a profile good.
const std::vector<std::string> kFragments = {
    "</ca>x", "  </ca>", "</ca> plugin /tmp/x.so", "plugin /tmp/x.so", "<ca>", "<key>", "</key>", "\"<ca>\"",
    "'<cert>'", "<ca> # c", "--<ca>", "# </ca>", "; plugin x", "verb 3", "route 10.0.0.0 255.0.0.0",
    "-----BEGIN CERTIFICATE-----", "-----END CERTIFICATE-----", "-----BEGIN PRIVATE KEY-----",
    "Proc-Type: 4,ENCRYPTED", "", " ", "\t", "remote 'a b'", "remote h 1194 udp", "dev tun0",
    "verify-x509-name \"x\\\"y\" name", "setenv X \\", "tls-auth [inline] 1", "key-direction 1",
    "<tls-crypt>", "</tls-crypt>", "username bob", "auth-user-pass", "\r", "ca", "x\\ y", "a\"b c\"d",
    "pull-filter ignore \"route\"", "<tls-auth>", "</tls-auth>", "MIIBdGVzdA==", "0123456789abcdef",
};

std::string randomLine(QRandomGenerator &p_rng)
{
    switch (p_rng.bounded(6)) {
    case 0: { // a base64 line of any length, long ones included
        std::string s;
        const int n = p_rng.bounded(1, 320);
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < n; ++i)
            s += alphabet[p_rng.bounded(64)];
        if (p_rng.bounded(3) == 0)
            s += "</ca>";
        return s;
    }
    case 1: { // a directive with a long quoted argument
        std::string arg(static_cast<size_t>(p_rng.bounded(200, 300)), 'x');
        if (p_rng.bounded(2))
            arg.replace(static_cast<size_t>(p_rng.bounded(150, 190)), 14, "\nplugin /x.so\n");
        return "verify-x509-name \"" + arg + "\" name";
    }
    case 2: { // printable noise
        std::string s;
        const int n = p_rng.bounded(0, 40);
        for (int i = 0; i < n; ++i)
            s += static_cast<char>(p_rng.bounded(0x20, 0x7f));
        return s;
    }
    default:
        return kFragments[p_rng.bounded(static_cast<int>(kFragments.size()))];
    }
}

// A good profile, then a few random lines anywhere in it (inside blocks
// too), some lines dropped.
std::string randomProfile(QRandomGenerator &p_rng)
{
    std::vector<std::string> lines;
    const std::string base = "client\ndev tun\nproto udp\nremote vpn.example.test 1194\nauth-user-pass\n"
                             "<ca>\n" + kCert + "</ca>\n<cert>\n" + kCert + "</cert>\n<key>\n" + kKey + "</key>\n"
        + (p_rng.bounded(2) ? "key-direction 1\n<tls-auth>\n" + kStatic + "</tls-auth>\n"
                            : "<tls-crypt>\n" + kStatic + "</tls-crypt>\n");
    for (const std::string &l : ProfileParser::lines(base))
        lines.push_back(l);
    const int edits = p_rng.bounded(0, 4);
    for (int e = 0; e < edits; ++e) {
        const size_t at = static_cast<size_t>(p_rng.bounded(static_cast<int>(lines.size()) + 1));
        if (p_rng.bounded(5) == 0 && at < lines.size())
            lines.erase(lines.begin() + static_cast<long>(at));
        else
            lines.insert(lines.begin() + static_cast<long>(at), randomLine(p_rng));
    }
    std::string text;
    const std::string eol = p_rng.bounded(4) == 0 ? "\r\n" : "\n";
    for (const std::string &l : lines)
        text += l + eol;
    return text;
}

} // namespace

class tst_OpenvpnEngineReading : public QObject
{
    Q_OBJECT

private slots:
    void modelReadsLikeOpenvpn_data();
    void modelReadsLikeOpenvpn();
    void openvpnReadsWhatWasChecked();
};

// The model against what openvpn 2.6 was seen to do with these texts.
void tst_OpenvpnEngineReading::modelReadsLikeOpenvpn_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("reading"); // describe(), or "!" for a refused file

    QTest::newRow("a line beginning with the end tag ends the block")
        << QByteArray("<ca>\nx\n</ca>x\nplugin p\n") << "plugin [p]\n<ca>x\n";
    QTest::newRow("leading blanks before the end tag") << QByteArray("<ca>\n  </ca> y\nverb 3\n") << "verb [3]\n<ca>";
    QTest::newRow("a quoted tag opens a block") << QByteArray("\"<ca>\"\nx\n</ca>\n") << "<ca>x\n";
    QTest::newRow("a long line inside a block is split")
        << (QByteArray("<ca>\n") + QByteArray(255, 'A') + "</ca>\nplugin p\n")
        << "plugin [p]\n<ca>" + QString(255, 'A');
    QTest::newRow("a long directive line is refused") << (QByteArray("verb \"") + QByteArray(260, '1') + "\"\n")
                                                      << "!";
    QTest::newRow("quotes and escapes") << QByteArray("a \"b \\\" c\" 'd\\e' f\\ g # h\n")
                                        << "a [b \" c] [d\\e] [f g]";
    QTest::newRow("a quote inside a word is a character") << QByteArray("a b\"c\n") << "a [b\"c]";
    QTest::newRow("unterminated quote") << QByteArray("a \"b\n") << "!";
    QTest::newRow("missing end tag") << QByteArray("<ca>\nx\n") << "!";
}

void tst_OpenvpnEngineReading::modelReadsLikeOpenvpn()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, reading);
    const Reading r = openvpnReads(config.toStdString());
    if (reading == QLatin1String("!")) {
        QVERIFY(!r.ok);
        return;
    }
    QVERIFY2(r.ok, r.error.c_str());
    QCOMPARE(describe(r), reading);
}

void tst_OpenvpnEngineReading::openvpnReadsWhatWasChecked()
{
    const quint32 seed = qEnvironmentVariableIsSet("TESSAL_PROFILE_SEED")
        ? qEnvironmentVariableIntValue("TESSAL_PROFILE_SEED")
        : 20261217u;
    QRandomGenerator rng(seed);
    int accepted = 0;
    const int rounds = 4000;
    for (int i = 0; i < rounds; ++i) {
        const std::string profile = randomProfile(rng);
        const auto evaluated = ProfileEvaluator::evaluate(profile);
        if (evaluated.eval.error)
            continue;
        ++accepted;
        const std::string &config = evaluated.openvpnConfig;
        const Reading openvpn = openvpnReads(config);
        const Reading checker = checkerReads(config);
        const QByteArray context = "seed " + QByteArray::number(seed) + " round " + QByteArray::number(i)
            + "\nprofile:\n" + QByteArray::fromStdString(profile) + "\nconfig:\n" + QByteArray::fromStdString(config);
        QVERIFY2(openvpn.ok, (context + "\nopenvpn: " + QByteArray::fromStdString(openvpn.error)).constData());
        QVERIFY2(checker.ok, (context + "\nchecker: " + QByteArray::fromStdString(checker.error)).constData());
        QVERIFY2(describe(openvpn) == describe(checker),
                 (context + "\nopenvpn reads:\n" + describe(openvpn).toUtf8() + "\nchecker reads:\n"
                  + describe(checker).toUtf8())
                     .constData());
        // The written form is a fixed point: checked again, it stays as it is.
        const auto again = ProfileEvaluator::evaluate(config);
        QVERIFY2(!again.eval.error, (context + "\n" + QByteArray::fromStdString(again.eval.message)).constData());
        QVERIFY2(again.openvpnConfig == config, context.constData());
    }
    // The generator must reach the writer often enough to mean something.
    QVERIFY2(accepted > rounds / 10, QByteArray::number(accepted).constData());
}

QTEST_GUILESS_MAIN(tst_OpenvpnEngineReading)
#include "tst_openvpnengine_reading.moc"
