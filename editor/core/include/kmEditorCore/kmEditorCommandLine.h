// The editor's command line: /SN:serial /API:n /FW:n /DN:"product" /FN:"friendly name",
// each option one argument. The studio builds it, the editor and kmdsp read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Parse states.
inline constexpr int KM_CMDLINE_OK = 0;
inline constexpr int KM_CMDLINE_INCOMPLETE = 2;     // an option without a value
inline constexpr int KM_CMDLINE_UNKNOWN_OPTION = 3; // an option with another name
inline constexpr int KM_CMDLINE_EMPTY = 4;          // nothing was given

struct kmEditorCommandLine {
    std::wstring serialNumber; // SN
    uint8_t apiVersion = 0;    // API, decimal, kept in 8 bits
    uint8_t fwVersion = 0;     // FW, decimal, kept in 8 bits
    std::wstring productName;  // DN: chooses the model
    std::wstring friendlyName; // FN
    int state = KM_CMDLINE_EMPTY;
};

// Reads the arguments after the program name (args[0]). Arguments shorter than
// 3 characters or not beginning with '/' are skipped; option names compare
// without regard to case. Returns the parse state, also stored in out.state.
int kmParseEditorCommandLine(const std::vector<std::wstring>& args, kmEditorCommandLine& out);

// The C library's text-to-integer reading of a decimal text ("abc" gives 0),
// kept in 8 bits (300 gives 44).
uint8_t kmTextToByte(const std::wstring& text);
