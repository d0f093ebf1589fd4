// JSON text of kmvox's output.
#pragma once

#include <string>

// A JSON string literal of UTF-8 text: quotes, backslashes and control
// characters escaped, everything else as it is.
std::string kmVoxJsonQuote(const std::string& utf8);
// A finite number in the shortest form that reads back to the same double
// (JSON has no infinity or NaN: those become null).
std::string kmVoxJsonNumber(double value);
