// A program that does nothing until a signal ends it: a stand-in with any file name for
// tests of process listing and termination.
#include <unistd.h>

int main() {
    for (;;) pause();
}
