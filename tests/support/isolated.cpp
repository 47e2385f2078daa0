// Runs a command that is not a test program (a script, say) inside a private network
// namespace, which sandbox.cpp, linked into this program, entered before main().
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ravizo_isolated COMMAND [ARG...]\n");
        return 2;
    }
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
