// A child program for the process tests.
//   exit N            ends with exit code N
//   record FILE ARGS  writes its arguments and $KM_TEST_VAR to FILE, one per line, ends with 0
//   wait READY        sleeps until a signal ends it; creates READY once running
//   ignore-term READY like wait, but ignores SIGTERM (only SIGKILL ends it)
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

void Ready(const char* file) {
    std::ofstream(file) << "ready\n";
}

[[noreturn]] void Sleep() {
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "exit") == 0)
        return std::atoi(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "record") == 0) {
        std::ofstream out(argv[2]);
        for (int i = 3; i < argc; ++i)
            out << argv[i] << '\n';
        const char* var = std::getenv("KM_TEST_VAR");
        out << (var ? var : "<unset>") << '\n';
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "wait") == 0) {
        Ready(argv[2]);
        Sleep();
    }
    if (argc >= 3 && std::strcmp(argv[1], "ignore-term") == 0) {
        std::signal(SIGTERM, SIG_IGN);
        Ready(argv[2]);
        Sleep();
    }
    return 100;
}
