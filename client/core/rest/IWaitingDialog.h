#pragma once

class QObject;

// The spinner the desktop client shows while a backend request runs. The
// REST client only shows and closes it, so this library needs no widgets;
// the program implements it with its modal dialog.
class IWaitingDialog
{
public:
    virtual ~IWaitingDialog() = default;

    // Show it modally without blocking the event loop.
    virtual void showWaiting() = 0;
    // Close it (accept).
    virtual void closeWaiting() = 0;
    // Re-parent it under the given widget (the main window).
    virtual void setParentObject(QObject *p_pParent) = 0;
};
