#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

// A private X session for process-level tests of the desktop client: Xvfb on
// a free display, the openbox window manager (maximising, focus) and, when
// asked, the trayer panel as the system tray host. Each program dies with
// the test process and is stopped by its PID when the session ends.
// Programs run in the session get environment(); screenshot() takes the
// whole screen with ImageMagick's import. Every wait ends before the test's
// time-out (Fixtures::bound); one that runs out says what it waited for and
// what it saw.
class XSession
{
public:
    XSession() = default;
    ~XSession();
    Q_DISABLE_COPY(XSession)

    // The first program the session needs that is not installed, or empty.
    static QString missingProgram(bool p_boWithTray = true);
    // $TESSAL_BUILD_DIR/artifacts (made when missing): where screenshots go.
    static QString artifactsFolder();

    // Starts the session and waits until the window manager (and the tray)
    // answer, 60 s in all at most. On failure the reason (with what the
    // programs said) is in error() and nothing stays running.
    bool start(const QSize &p_screen = QSize(1600, 1000), bool p_boWithTray = true);
    void stop();

    QString display() const { return m_sDisplay; }
    QString error() const { return m_sError; }
    // This process's environment with DISPLAY set and Qt on xcb.
    QProcessEnvironment environment() const;

    // Runs an X tool in the session up to its end (p_iMs); its standard
    // output, trimmed, or an empty text when it failed (why: *p_psError).
    QByteArray run(const QString &p_sProgram, const QStringList &p_arguments, int p_iMs = 10000,
                   QString *p_psError = nullptr) const;
    // Waits for a visible window whose title matches the regular expression;
    // its id. When none shows in time, a warning names the pattern and the
    // windows that were visible.
    QByteArray waitForWindow(const QString &p_sTitlePattern, int p_iMs = 15000) const;
    // The titles of the visible windows that have one, for reports.
    QStringList visibleWindows() const;
    // The whole screen as a PNG (or any format import knows by the suffix),
    // waited for p_iMs at most; a picture not taken is a warning with the
    // reason and false.
    bool screenshot(const QString &p_sFile, int p_iMs = 20000) const;

private:
    bool startGuarded(QProcess &p_process, const QString &p_sProgram, const QStringList &p_arguments);
    bool fail(const QString &p_sReason);

    QProcess m_xvfb;
    QProcess m_windowManager;
    QProcess m_tray;
    QString m_sDisplay;
    QString m_sError;
};
