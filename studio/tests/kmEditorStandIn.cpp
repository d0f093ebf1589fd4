// A stand-in for the editor in the studio's tests: writes its arguments, one a
// line, to $KM_STANDIN_OUT and ends with the exit code $KM_STANDIN_EXIT
// (default 0xAA, the editor's normal code) after $KM_STANDIN_MS milliseconds.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
    if (const char* out = std::getenv("KM_STANDIN_OUT")) {
        std::ofstream file(out, std::ios::trunc);
        for (int i = 1; i < argc; ++i)
            file << argv[i] << '\n';
    }
    if (const char* ms = std::getenv("KM_STANDIN_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
    const char* code = std::getenv("KM_STANDIN_EXIT");
    return code ? std::atoi(code) : 0xAA;
}
