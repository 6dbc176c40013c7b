// Precompiled for every test (see tests/CMakeLists.txt): all of Qt Core,
// which <QtTest> reads anyway.
#pragma once
#include <QtCore>
