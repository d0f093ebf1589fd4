#include "kmEditor/kmEditorImages.h"

namespace {

struct ImageEntry {
    int id;
    const char* file;
};

constexpr ImageEntry kImages[] = {
    {128, "app.svg"},
    {161, "save.svg"},
    {162, "save-as.svg"},
    {163, "rename.svg"},
    {164, "remove.svg"},
    {165, "apply.svg"},
    {166, "reset.svg"},
    {400, "tab-level.svg"},
    {401, "tab-filter.svg"},
    {402, "tab-equalizer.svg"},
    {403, "tab-direction.svg"},
    {404, "tab-output.svg"},
    {405, "tab-power-out.svg"},
    {2019, "slider-gain-channel.svg"},
    {2022, "slider-channel.svg"},
    {2023, "slider-thumb.svg"},
    {2024, "slider-thumb-hot.svg"},
    {2030, "toggle-on.svg"},
    {2031, "toggle-off.svg"},
    {2032, "choice-on.svg"},
    {2033, "choice-off.svg"},
    {2040, "beam-background.svg"},
    {2041, "beam-omni.svg"},
    {2042, "beam-cardioid-left.svg"},
    {2043, "beam-cardioid-right.svg"},
    {2044, "beam-hypercardioid-left.svg"},
    {2045, "beam-hypercardioid-right.svg"},
    {2046, "beam-figure8-left.svg"},
    {2047, "beam-figure8-right.svg"},
    {3000, "status-success.svg"},
    {3001, "status-error.svg"},
    {3002, "status-started.svg"},
    {3003, "status-spinner.svg"},
};

} // namespace

QString kmEditorImagePath(int id) {
    for (const ImageEntry& e : kImages)
        if (e.id == id)
            return QStringLiteral(":/editor/") + QLatin1String(e.file);
    return {};
}
