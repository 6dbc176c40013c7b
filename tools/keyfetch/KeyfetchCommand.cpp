/*
 * Turns the command line into one call on Creds and returns its exit code. The backend address is
 * looked up in the shared settings while the options are being defined, so it is ready as a
 * default before parsing. If several actions are given, the first in the order remove, import,
 * download, seed runs and the rest are ignored.
 */
#include "KeyfetchCommand.h"

#include "Creds.h"
#include "SharedSettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

namespace {

// A free function has no class to supply a translation context, so the texts are looked up under
// "main".
QString tr(const char *p_pszText)
{
    return QCoreApplication::translate("main", p_pszText);
}

// The backend the shared settings name, else the built-in one.
QString defaultApiUrl()
{
    const QString configured = SharedSettings::open()->value(SharedSettings::kBackendApiUrl).toString();
    return configured.isEmpty() ? SharedSettings::kDefaultBackendApiUrl : configured;
}

// One line from standard input, without its line end (the service passes
// the password this way so that it never shows in the process list).
QString readPasswordLine()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return QString();
    // Strips every trailing line end character, so a line sent as secret\r\n gives secret; blanks
    // are kept. Closed or empty input gives an empty password, which requestAccount() refuses.
    QByteArray line = input.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace

namespace KeyfetchCommand {

int run(QCoreApplication &p_app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(tr("TESSAL Setup Credentials Tool"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption apiUrl({"a", "tessal-api-url"}, tr("TESSAL API url <url>."), "url",
                                    defaultApiUrl());
    const QCommandLineOption user({"u", "username"}, tr("Username."), "username");
    const QCommandLineOption password({"p", "password"}, tr("Password."), "password");
    const QCommandLineOption iniPath({"c", "ini_file_path"}, tr("ini file path: <iniPath>"), "iniPath");
    const QCommandLineOption remove("r", tr("Remove all application data."));
    const QCommandLineOption download("d", tr("Download certificates into the app data directory."));
    const QCommandLineOption verbose({"V", "verbose"}, tr("Show verbose messages"));
    const QCommandLineOption seed({"s", "seed"}, tr("seed"), "seed");
    const QCommandLineOption passwordStdin("password-stdin",
                                           tr("Read the password from the first line of standard input."));
    parser.addOptions({apiUrl, user, password, iniPath, remove, download, verbose, seed, passwordStdin});
    // On a parse error, --help or --version this call ends the program itself, so the code below
    // sees only valid options.
    parser.process(p_app);

    Creds creds(parser.isSet(verbose));
    if (parser.isSet(remove))
        return creds.removeApplicationData();
    if (parser.isSet(iniPath))
        return creds.importIniSettings(parser.value(iniPath));
    if (parser.isSet(download)) {
        // Without a user name there is nothing to read a password for.
        const QString secret = !parser.isSet(passwordStdin) ? parser.value(password)
                               : parser.value(user).isEmpty() ? QString()
                                                              : readPasswordLine();
        // --password-stdin takes precedence over -p. With an empty user name standard input is not
        // read, so keyfetch does not wait for a line, and requestAccount() rejects the call.
        return creds.requestAccount(parser.value(apiUrl), parser.value(user), secret);
    }
    if (parser.isSet(seed))
        return creds.storeSeed(parser.value(seed));
    // Options that name no action, such as --verbose alone, count as success.
    return Creds::kExitOk;
}

} // namespace KeyfetchCommand
