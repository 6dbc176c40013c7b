#pragma once

#include <QtGlobal>

// What distinguishes the desktop client's REST client from the credentials
// tool's: one manager class, configured by one of these.
struct RestApiPolicy
{
    // Show and close the waiting dialog (the tool has none; SetParent is
    // then a no-op as well).
    bool boWaitingDialog = true;
    // setBaseUrl appends a missing trailing "/".
    bool boSlashBaseUrl = false;
    // Encode the "user:password" text in the local 8-bit code page
    // instead of UTF-8 before Base64.
    bool boLocal8BitCredentials = false;
    // Send RestPatch as a PUT (the tool's backend has no PATCH).
    bool boPatchAsPut = false;
    // Strip the first and last byte of a body that starts with "[".
    bool boStripArrayBrackets = true;
    // Largest reply body read, in bytes (the biggest legitimate one, the
    // dump of a very large organisation, is about 21 MB). A reply that is
    // larger ends its request with an error as soon as that shows.
    qint64 iMaxReplyBytes = qint64(64) * 1024 * 1024;
    // Time a request may take from sending to its last byte, in ms (0: no
    // limit). The environment variable TESSAL_REST_TIMEOUT_MS replaces it
    // when it holds a positive number.
    int iTimeoutMs = 120000;

    static RestApiPolicy desktopClient();
    static RestApiPolicy credentialsTool();
};
