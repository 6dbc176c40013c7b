#include "ServiceLog.h"

#include "LocalAccess.h"
#include "SharedSettings.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Process-wide state of the logging set-up. The handler serialises access
// with g_mutex; the program's own messages come from the main thread only.
int g_iLevel = LogLevelDebug;
QString g_sRootFolder;
QString g_sLogFolder;
QString g_sCurrentLogFile;
QString g_sNextLogFile;
QMutex g_mutex;
// The current log file stays open for appending: a line costs one write, not
// a look-up, open and close of the path (under load the log is most of a
// request's work). Unbuffered, so every line is in the file at once.
QFile g_logFile;
// Offset of local time from UTC, taken again whenever the minute changes
// (zone and daylight-saving changes fall on whole minutes): reading the zone
// for every line costs a stat of the zone file.
qint64 g_iOffsetMinute = -1;
qint64 g_iOffsetMs = 0;

// Messages raised while the handler runs on the same thread (the rotation's
// own messages) must not re-enter it: they go to stderr as plain text.
thread_local bool t_boInHandler = false;

const QString kLogFileFormat = QStringLiteral("/Log_%1__%2.txt");
const QString kSeparator = QStringLiteral("----------------");

// The log holds every reply and all of openvpn's output: root and the group
// tessal (the desktop client's log window) may read it, nobody else; root
// only when that group does not exist. The group of a file or folder is the
// service's own then.
gid_t logGroup(bool *p_pboShared)
{
    const long tessal = LocalAccess::tessalGroupId();
    *p_pboShared = tessal >= 0;
    return tessal >= 0 ? gid_t(tessal) : ::getegid();
}

// Opens (making it when missing) the file p_sName for appending, 0640 with
// the group tessal or 0600. It is made 0600 and only then given to the
// group, so it is never open to others, not even for a moment.
bool openForAppend(QFile &p_file, const QString &p_sName)
{
    const int fd = ::open(QFile::encodeName(p_sName).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    bool shared = false;
    const gid_t group = logGroup(&shared);
    shared = ::fchown(fd, uid_t(-1), group) == 0 && shared;
    ::fchmod(fd, shared ? 0640 : 0600);
    if (!p_file.open(fd, QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// The log folder, also one that an earlier version left open to all: 0750
// with the group tessal, or 0700.
void protectLogFolder()
{
    const QByteArray path = QFile::encodeName(g_sLogFolder);
    bool shared = false;
    const gid_t group = logGroup(&shared);
    shared = ::chown(path.constData(), uid_t(-1), group) == 0 && shared;
    ::chmod(path.constData(), shared ? 0750 : 0700);
}

// Size of the current log file from its open descriptor, which also sees
// what others appended. A file deleted meanwhile is made again, as opening it
// per line used to do, so no line goes to a file nobody can read.
qint64 currentFileSize()
{
    if (!g_logFile.isOpen())
        return 0;
    struct stat st;
    if (::fstat(g_logFile.handle(), &st) != 0)
        return 0;
    if (st.st_nlink == 0) {
        g_logFile.close();
        return openForAppend(g_logFile, g_sCurrentLogFile) ? g_logFile.size() : 0;
    }
    return st.st_size;
}

// "[dd/MM/yyyy hh:mm:ss zzz] " in local time.
QString timeStamp()
{
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    if (utcMs / 60000 != g_iOffsetMinute) {
        g_iOffsetMinute = utcMs / 60000;
        g_iOffsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc()) * 1000;
    }
    const qint64 localMs = utcMs + g_iOffsetMs;
    const std::time_t seconds = std::time_t(localMs / 1000);
    std::tm t{};
    gmtime_r(&seconds, &t);
    char text[64];
    std::snprintf(text, sizeof text, "[%02d/%02d/%04d %02d:%02d:%02d %03d] ", t.tm_mday, t.tm_mon + 1,
                  t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, int(localMs % 1000));
    return QString::fromLatin1(text);
}

QString buildFileName()
{
    const QDateTime now = QDateTime::currentDateTime();
    return g_sLogFolder
        + kLogFileFormat.arg(now.toString(QStringLiteral("yyyy_MM_dd")),
                             now.toString(QStringLiteral("hh_mm_ss_zzz")));
}

// One message, one line: line breaks and other control characters of a text
// (a client's value, a line of openvpn) are written as escapes, so no text
// can start a line of its own that looks like the service's.
QString oneLine(const QString &p_sText)
{
    QString out;
    out.reserve(p_sText.size());
    for (const QChar c : p_sText) {
        const ushort u = c.unicode();
        if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if (u == 0x85 || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString contextPart(const QMessageLogContext &p_context)
{
    return QString::fromUtf8(p_context.file ? p_context.file : "") + QLatin1Char(':')
        + QString::number(p_context.line) + QLatin1Char(' ');
}

} // namespace

int logLevelFromString(const QString &p_sLevel)
{
    if (p_sLevel == QLatin1String("Error"))
        return LogLevelError;
    if (p_sLevel == QLatin1String("Warning"))
        return LogLevelWarning;
    return LogLevelDebug;
}

QString logLevelName(int p_iLevel)
{
    switch (p_iLevel) {
    case LogLevelError: return QStringLiteral("Error");
    case LogLevelWarning: return QStringLiteral("Warning");
    default: return QStringLiteral("Debug");
    }
}

int logLevel()
{
    return g_iLevel;
}

QString logRootFolder() { return g_sRootFolder; }
QString logFolder() { return g_sLogFolder; }
QString currentLogFileName() { return g_sCurrentLogFile; }

void setLogLevel(int p_iLevel)
{
    if (p_iLevel == g_iLevel)
        return;
    g_iLevel = p_iLevel;
    qCritical().noquote() << QStringLiteral("Using log level %1").arg(logLevelName(p_iLevel));
}

void loadSettings(const QString &p_sApplicationFolder)
{
    QString folder = p_sApplicationFolder;
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    g_sRootFolder = folder + QStringLiteral("../");
    g_sLogFolder = g_sRootFolder + QStringLiteral("logs/");

    int level = LogLevelDebug;
    {
        const auto settings = SharedSettings::open();
        qInfo() << "Loading settings from " << settings->fileName();
        const auto &defaults = SharedSettings::defaultTable();
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            if (!settings->contains(it.key())) {
                qDebug().noquote() << QStringLiteral("Create missing parameter '") + it.key()
                        + QStringLiteral("' in settings file");
                settings->setValue(it.key(), it.value());
            }
        }
        level = logLevelFromString(settings->value(SharedSettings::kLogLevel).toString());
        settings->sync();
    }

    if (!QDir(g_sLogFolder).exists())
        QDir().mkdir(g_sLogFolder);
    protectLogFolder();
    removeOldLogs();
    openLogFile(buildFileName());
    installMessageHandler();
    setLogLevel(level);
}

void messageHandler(QtMsgType p_eType, const QMessageLogContext &p_context, const QString &p_sText)
{
    if (t_boInHandler) {
        std::fprintf(stderr, "%s\n", oneLine(p_sText).toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    t_boInHandler = true;
    {
        QMutexLocker lock(&g_mutex);

        const qint64 size = currentFileSize();
        if (size > kLogRotateSize) {
            removeOldLogs();
            newLogFile();
        }

        QString line = timeStamp();
        bool write = true;
        switch (p_eType) {
        case QtDebugMsg:
            write = g_iLevel >= LogLevelDebug;
            line += contextPart(p_context) + QStringLiteral("DEBUG  : ");
            break;
        case QtWarningMsg:
            write = g_iLevel >= LogLevelWarning;
            line += QStringLiteral("WARNING: ");
            break;
        case QtCriticalMsg:
        case QtFatalMsg:
            line += contextPart(p_context) + QStringLiteral("ERROR  : ");
            break;
        case QtInfoMsg:
            line += QStringLiteral("INFO   : ");
            break;
        default:
            line += QStringLiteral("ERROR  : ");
            break;
        }
        if (write)
            writeLog(line + oneLine(p_sText.trimmed()) + QLatin1Char('\n'));
    }
    t_boInHandler = false;
}

void writeLog(const QString &p_sLine)
{
    const QByteArray bytes = p_sLine.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
    if (g_logFile.isOpen())
        g_logFile.write(bytes);
}

void newLogFile()
{
    g_sNextLogFile = buildFileName();
    openLogFile(g_sNextLogFile);
}

void openLogFile(const QString &p_sFileName)
{
    if (p_sFileName == g_sCurrentLogFile)
        return;
    QFile file;
    if (openForAppend(file, p_sFileName)) {
        file.close();
        if (!g_sCurrentLogFile.isEmpty())
            qCritical().noquote() << QStringLiteral("Log file closed: %1").arg(g_sCurrentLogFile);
        qCritical() << "Opening log file" << QDir::cleanPath(QFileInfo(p_sFileName).absoluteFilePath());
        g_logFile.close();
        openForAppend(g_logFile, p_sFileName);
        g_sCurrentLogFile = p_sFileName;
        writeLog(kSeparator + QLatin1Char('\n'));
        qCritical().noquote() << QStringLiteral("Log file opened %1 with level %2")
                                     .arg(p_sFileName, logLevelName(g_iLevel));
    }
    installMessageHandler();
}

void removeOldLogs()
{
    if (g_sLogFolder.isEmpty())
        return;
    const QFileInfoList files = QDir(g_sLogFolder).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Time | QDir::Reversed);
    for (int i = 0; i + kLogFilesKept < files.size(); ++i)
        QFile::remove(files.at(i).absoluteFilePath());
}

void installMessageHandler()
{
    qInstallMessageHandler(messageHandler);
}
