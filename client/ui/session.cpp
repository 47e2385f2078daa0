/*
 * Keeps one process-wide end handler in a function-local static: endClient() runs it when set and
 * otherwise quits the Qt event loop.
 */
#include "client/ui/session.h"

#include <QCoreApplication>
#include <utility>

namespace ravizo::client {

namespace {

std::function<void()>& endHandler() {
    static std::function<void()> handler;
    return handler;
}

}  // namespace

void endClient() {
    if (endHandler()) {
        endHandler()();
        return;
    }
    QCoreApplication::quit();
}

void setClientEndHandler(std::function<void()> handler) { endHandler() = std::move(handler); }

}  // namespace ravizo::client
