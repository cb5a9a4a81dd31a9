#pragma once

#include <QObject>
#include <functional>

// Runs fn later on the GUI thread's event loop.
void postToMain(std::function<void()> fn);
// Same, but dropped when context is destroyed before the call runs.
void postToMain(QObject* context, std::function<void()> fn);
bool isMainThread();
