// A stand-in for the editor in the studio's tests: writes its arguments, one a
// line, to $KM_STANDIN_OUT and ends with the exit code $KM_STANDIN_EXIT
// (default 0xAA, the editor's normal code) after $KM_STANDIN_MS milliseconds.
// With $KM_STANDIN_TERM_MS, SIGTERM ends it only that many milliseconds later,
// as an editor finishing an apply would.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {
volatile std::sig_atomic_t g_term = 0;
}

int main(int argc, char** argv) {
    if (const char* out = std::getenv("KM_STANDIN_OUT")) {
        std::ofstream file(out, std::ios::trunc);
        for (int i = 1; i < argc; ++i)
            file << argv[i] << '\n';
    }
    const char* termMs = std::getenv("KM_STANDIN_TERM_MS");
    if (termMs != nullptr)
        std::signal(SIGTERM, [](int) { g_term = 1; });
    if (const char* ms = std::getenv("KM_STANDIN_MS")) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(ms));
        while (std::chrono::steady_clock::now() < end && g_term == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (g_term != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(termMs)));
        return 0;
    }
    const char* code = std::getenv("KM_STANDIN_EXIT");
    return code ? std::atoi(code) : 0xAA;
}
