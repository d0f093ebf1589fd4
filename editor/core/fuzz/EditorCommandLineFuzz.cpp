// Fuzz target: the editor's command line (/SN:serial /API:n ...), as the studio
// or a user starts it. The arguments are NUL-separated UTF-8; the program name
// comes first as the parser expects.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kmEditorCore/kmEditorCommandLine.h"
#include "kmFuzzArgs.h"
#include "kmSupport/kmConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::wstring> args{L"DspTuner1"};
    for (const std::string& arg : kmfuzz::SplitArgs(data, size))
        args.push_back(ConvertUTF8ToUnicode(arg));
    kmEditorCommandLine line;
    const int state = kmParseEditorCommandLine(args, line);
    if (state != line.state)
        std::abort();
    return 0;
}
