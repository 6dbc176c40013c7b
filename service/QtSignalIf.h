#pragma once

#include <string>

// Lets the engine-side client object reach the Qt side without knowing it:
// the worker thread implements it and turns each call into a signal.
class QtSignalIf
{
public:
    virtual ~QtSignalIf() = default;
    virtual void SignalEvent(const std::string &p_sText) = 0;
    virtual void SignalLog(const std::string &p_sText) = 0;
};
