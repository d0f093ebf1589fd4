#include "kmTestKit/kmTestSignal.h"

#include <cstddef>

namespace kmtest {

double ToneFrequency(const std::vector<float>& mono, unsigned rate) {
    // Rising crossings between the first and the last one: whole periods.
    long first = -1, last = -1, count = 0;
    for (size_t i = 1; i < mono.size(); ++i) {
        if (mono[i - 1] < 0.0f && mono[i] >= 0.0f) {
            if (first < 0)
                first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++count;
        }
    }
    if (count < 2)
        return 0.0;
    return (count - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}

} // namespace kmtest
