/*
 * Stores an account from the command line: run() checks the arguments, reads one secret line,
 * hands name and password to PptpAccountStore and answers 2 for wrong usage, 1 for a failed store
 * and 0 for success.
 */
#include "PptpAccount.h"

#include "PptpAccountStore.h"

#include <termios.h>
#include <unistd.h>

namespace PptpAccount {

namespace {

// The first line of p_pIn, without its line end; echo off on a terminal.
QByteArray readSecretLine(FILE *p_pIn, FILE *p_pErr)
{
    const int fd = fileno(p_pIn);
    const bool terminal = isatty(fd);
    termios saved{};
    if (terminal && tcgetattr(fd, &saved) == 0) {
        fputs("PPTP password: ", p_pErr);
        fflush(p_pErr);
        termios quiet = saved;
        // Only echo is switched off, so line editing still works; TCSAFLUSH also discards input
        // typed before the prompt.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    // An int, not a char, so that EOF stays distinct from the byte 0xFF.
    int c = 0;
    while ((c = fgetc(p_pIn)) != EOF && c != '\n')
        line.append(char(c));
    if (terminal) {
        tcsetattr(fd, TCSAFLUSH, &saved);
        fputs("\n", p_pErr);
    }
    // Input with CRLF line ends would otherwise leave a carriage return in the password.
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

bool requested(const QStringList &p_args)
{
    return p_args.contains(kSetOption);
}

int run(const QStringList &p_args, FILE *p_pIn, FILE *p_pErr)
{
    const int at = p_args.indexOf(kSetOption);
    // A following option is not taken as the user name.
    if (at < 0 || at + 1 >= p_args.size() || p_args.at(at + 1).startsWith(QLatin1Char('-'))) {
        fprintf(p_pErr, "usage: %s %s <user>   (the password is read from standard input)\n",
                qPrintable(p_args.value(0, QStringLiteral("TessalClient"))), qPrintable(kSetOption));
        return 2;
    }
    QByteArray secret = readSecretLine(p_pIn, p_pErr);
    QString password = QString::fromUtf8(secret);
    secret.fill('\0');
    QString why;
    const bool stored = PptpAccountStore::store(p_args.at(at + 1), password, &why);
    password.fill(QChar(0));
    if (!stored) {
        fprintf(p_pErr, "PPTP account not stored: %s\n", qPrintable(why));
        return 1;
    }
    fprintf(p_pErr, "PPTP account stored for %s\n", qPrintable(p_args.at(at + 1)));
    return 0;
}

} // namespace PptpAccount
