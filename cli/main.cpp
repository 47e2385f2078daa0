// ravizo-cli: the guest's network disk from a terminal. See commands.h and ravizo-cli(1).
#include <QCoreApplication>
#include <cstdio>
#include <exception>

#include "cli/commands.h"
#include "cli/invocation.h"

// A text for standard output, such as help or the version, ends the program with status 0 before
// any command runs. Otherwise the outcome's status becomes the exit status, and a std::exception
// from parsing or running ends as status 1 with its message.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using namespace ravizo::cli;
    Outcome outcome;
    try {
        const Parsed parsed = parseCommandLine(QCoreApplication::arguments(),
                                               qEnvironmentVariable("RAVIZO_USER"));
        if (!parsed.output.isEmpty()) {
            std::fputs(parsed.output.toLocal8Bit().constData(), stdout);
            return 0;
        }
        // Without an invocation, the parse ended in a usage failure, which becomes the outcome.
        outcome = parsed.invocation ? runCommand(*parsed.invocation) : parsed.failure;
    } catch (const std::exception& e) {
        outcome = fail(Status::failed, QString::fromLocal8Bit(e.what()));
    }
    if (!outcome.ok()) {
        std::fprintf(stderr, "ravizo-cli: %s\n", outcome.message.toLocal8Bit().constData());
    }
    std::fflush(stdout);
    return static_cast<int>(outcome.status);
}
