/*
 * Turns KEY=VALUE text into a map: read() loads a file and hands it to parse(), which splits it
 * into lines and passes each value through unquote().
 */
#include "EnvFile.h"

#include <QFile>

namespace EnvFile {

QString unquote(const QString &p_sValue)
{
    QString out;
    // Quotes only switch the mode, so adjoining pieces form one word: a'b c'"d\$e" f gives ab
    // cd$e. An unclosed quote runs to the end of the value, and a backslash that comes last is
    // kept.
    enum { Plain, Single, Double } mode = Plain;
    for (int i = 0; i < p_sValue.size(); ++i) {
        const QChar c = p_sValue.at(i);
        switch (mode) {
        case Plain:
            if (c == QLatin1Char('\''))
                mode = Single;
            else if (c == QLatin1Char('"'))
                mode = Double;
            else if (c == QLatin1Char('\\') && i + 1 < p_sValue.size())
                out += p_sValue.at(++i);
            else if (c.isSpace())
                return out; // the first word only, as the Python reader takes
            else
                out += c;
            break;
        case Single:
            if (c == QLatin1Char('\''))
                mode = Plain;
            else
                out += c;
            break;
        case Double:
            if (c == QLatin1Char('"'))
                mode = Plain;
            else if (c == QLatin1Char('\\') && i + 1 < p_sValue.size()
                     && QStringLiteral("\"\\$`").contains(p_sValue.at(i + 1)))
                out += p_sValue.at(++i);
            else
                out += c;
            break;
        }
    }
    return out;
}

QMap<QString, QString> read(const QString &p_sFile)
{
    QFile file(p_sFile);
    if (!file.open(QIODevice::ReadOnly))
        return QMap<QString, QString>();
    return parse(file.readAll());
}

QMap<QString, QString> parse(const QByteArray &p_baText)
{
    QMap<QString, QString> env;
    const QList<QByteArray> lines = p_baText.split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with nothing before it.
        if (eq <= 0)
            continue;
        // Only the first "=" separates, so A=B=C gives B=C for A. A repeated key keeps its last
        // value.
        env.insert(line.left(eq).trimmed(), unquote(line.mid(eq + 1).trimmed()));
    }
    return env;
}

} // namespace EnvFile
