/*
 * Starts detached POSIX threads. startDetachedThread moves the body to the heap and hands its
 * ownership to threadEntry, which frees it when the body returns or throws. If pthread_create
 * fails, the starter frees the body itself.
 */
#include <pthread.h>

#include <memory>

#include "common/thread.h"

namespace ravizo {

static void* threadEntry(void* arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    try {
        (*body)();
    } catch (...) {
    }
    return nullptr;
}

bool startDetachedThread(std::function<void()> body, std::size_t stackBytes) {
    auto* heapBody = new std::function<void()>(std::move(body));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackBytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    int rc = pthread_create(&id, &attr, &threadEntry, heapBody);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete heapBody;
        return false;
    }
    return true;
}

}  // namespace ravizo
