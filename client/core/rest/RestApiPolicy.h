#pragma once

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

    static RestApiPolicy desktopClient();
    static RestApiPolicy credentialsTool();
};
