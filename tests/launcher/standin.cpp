// Stands in for Disk.dll: writes "started.txt" beside itself (its pid, its argument count
// and its argv[0], one per line), then stays alive for STANDIN_HOLD_MS milliseconds.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    {
        std::ofstream out(folder / "started.tmp");
        out << getpid() << "\n" << argc - 1 << "\n" << argv[0] << "\n";
    }
    std::filesystem::rename(folder / "started.tmp", folder / "started.txt");
    if (const char* hold = std::getenv("STANDIN_HOLD_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hold)));
    return 0;
}
