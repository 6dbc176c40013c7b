#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

// What the harnesses of this folder share. Every harness runs the real code
// of one parser in-process, inside a sandbox: settings, data and runtime
// folders point at a temporary folder, so nothing of the machine's own
// configuration is read or written.
namespace FuzzSupport {

// Makes the sandbox and the application object (QCoreApplication, or
// QGuiApplication on the offscreen platform when p_boGui). Call once, first,
// from LLVMFuzzerInitialize.
void setUp(int *p_pArgc, char ***p_pArgv, bool p_boGui = false);

// The sandbox folder (its own XDG_CONFIG_DIRS, XDG_CONFIG_HOME, XDG_DATA_HOME,
// TESSAL_RUNTIME_DIR and TESSAL_PPP_PEERS_DIR live beneath it).
QString sandbox();

// Writes the shared settings file of the sandbox (key=value lines of the
// [General] group).
void writeSharedSettings(const QStringList &p_slLines);

// Log messages are kept, not printed (TESSAL_FUZZ_VERBOSE=1 prints them).
// beginInput() forgets those of the previous input.
void beginInput();
const QStringList &messages();

// Reports a broken invariant with the offending text and aborts, so that the
// fuzzer saves the input as a crash.
[[noreturn]] void fail(const char *p_pszWhat, const QString &p_sDetail = QString());
inline void check(bool p_boOk, const char *p_pszWhat, const QString &p_sDetail = QString())
{
    if (!p_boOk)
        fail(p_pszWhat, p_sDetail);
}

// How long a server of this process may take before it counts as hung: far
// beyond what any input needs, also on a loaded machine.
inline constexpr int kHangMs = 20000;

// A free TCP port on 127.0.0.1.
quint16 freePort();

// One client connection to a server of this process on 127.0.0.1:p_uiPort:
// writes p_baData, closes the write side and runs the event loop until the
// server has closed the connection. Returns everything the server sent.
// A server that keeps the connection open longer than p_iTimeoutMs is a hang.
QByteArray exchange(quint16 p_uiPort, const QByteArray &p_baData, int p_iTimeoutMs = kHangMs);

// Runs the event loop until p_pred() holds; a hang after p_iTimeoutMs.
template <class Pred> void waitFor(Pred p_pred, const char *p_pszWhat, int p_iTimeoutMs = kHangMs);
void processEventsFor(int p_iMs);
bool timedOut(qint64 p_iStartMs, int p_iTimeoutMs);
qint64 nowMs();

template <class Pred> void waitFor(Pred p_pred, const char *p_pszWhat, int p_iTimeoutMs)
{
    const qint64 start = nowMs();
    while (!p_pred()) {
        if (timedOut(start, p_iTimeoutMs))
            fail(p_pszWhat, QStringLiteral("hang: condition not met in %1 ms").arg(p_iTimeoutMs));
        processEventsFor(5);
    }
}

// Bytes of a fuzz input.
inline QByteArray bytes(const uint8_t *p_pData, size_t p_uiSize)
{
    return QByteArray(reinterpret_cast<const char *>(p_pData), static_cast<int>(p_uiSize));
}

} // namespace FuzzSupport

// The libFuzzer entry points every harness defines.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
