/*
 * Keeps a window's place and size between runs: the bytes of QWidget::saveGeometry are stored as
 * one binary registry value per name and later handed to restoreGeometry.
 */
#include "kmEditor/kmWindowPlacement.h"

#include <QWidget>

#include "kmEditor/kmUserRegistry.h"

namespace {
constexpr const wchar_t* kPlacementKey = L"Software\\KELMARINE\\DspTuner1\\WindowPlacement";
}

bool kmSaveWindowPlacement(const QWidget& window, const QString& name) {
    const QByteArray geometry = window.saveGeometry();
    return kmWriteUserBinary(kPlacementKey, name.toStdWString().c_str(),
                             std::vector<uint8_t>(geometry.begin(), geometry.end()));
}

// Returns false, with the window left as it is, when nothing is stored or Qt does not accept the
// bytes.
bool kmRestoreWindowPlacement(QWidget& window, const QString& name) {
    const auto data = kmReadUserBinary(kPlacementKey, name.toStdWString().c_str());
    if (!data || data->empty())
        return false;
    return window.restoreGeometry(
        QByteArray(reinterpret_cast<const char*>(data->data()), static_cast<qsizetype>(data->size())));
}
