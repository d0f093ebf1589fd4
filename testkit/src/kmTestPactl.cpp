// pactl against a server, apart from the rest of the server helpers: the
// simulator launcher asks for sources without linking the test environment.
#include <sstream>

#include "kmTestKit/kmTestProcess.h"
#include "kmTestKit/kmTestPulse.h"

namespace kmtest {

int Pactl(const std::string& server, const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> argv = {"pactl", "-s", server};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, output);
}

int IndexOf(const std::string& server, const std::string& kind, const std::string& name) {
    std::string out;
    if (Pactl(server, {"list", "short", kind}, &out) != 0)
        return -1;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int index;
        std::string field;
        if (fields >> index >> field && field == name)
            return index;
    }
    return -1;
}

} // namespace kmtest
