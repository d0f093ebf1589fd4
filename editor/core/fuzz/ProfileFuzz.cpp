// Fuzz target: a profile file. The first byte chooses the model (-1 .. 5), the
// rest is the file. A file that loads is shown (every value as applied and as
// the pages show it) and saved back, and what was saved loads again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kmEditorCore/CProfile.h"
#include "kmEditorCore/kmDspModel.h"
#include "kmFuzzScratch.h"
#include "kmSupport/kmConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int model = static_cast<int>(data[0] % (kmMic::kModels.size() + 1)) - 1;
    const std::wstring path =
        ConvertUTF8ToUnicode(kmfuzz::WriteScratchFile("input.profile", data + 1, size - 1));

    CProfile profile;
    if (!profile.Load(path, model))
        return 0;
    for (int f = 0; f < kmMic::FieldCount; ++f) {
        const auto field = static_cast<kmMic::Field>(f);
        (void)kmFieldText(field, profile.Value(field));
    }
    (void)profile.DisplayName();
    // Saving reads the file again keeping its declaration, so a declaration that
    // the list's reading skipped may make it refuse the file (Unreadable, nothing
    // written). A write in this writable folder must not fail.
    const kmProfileResult saved = profile.Save(model);
    if (saved.status == kmProfileStatus::WriteFailed)
        std::abort();
    if (!saved)
        return 0;
    CProfile again;
    if (!again.Load(path, model))
        std::abort(); // what the writer saved does not load
    return 0;
}
