/*
 * Keeps a two-level tree, product groups with their microphones, in step with the engine's list.
 * SetGroups lays down the engine's products and must come first; Fill then adds, refreshes and
 * removes microphones by serial number, and GroupFor appends a group where no product fits. An
 * index carries its level in internalId: kGroupTag for a group, else the row of the group a
 * microphone belongs to. This works because groups are only ever appended between two resets, so a
 * group's row never shifts.
 */
#include "CDeviceListModel.h"

#include "CLangManager.h"
#include "kmAudioEngine/CKMAudioEngine.h"

namespace {

bool SameSerial(const std::wstring& a, const std::wstring& b) {
    return kmSameSerial(a, b);
}

QString Q(const std::wstring& text) {
    return QString::fromStdWString(text);
}

} // namespace

CDeviceListModel::CDeviceListModel(QObject* parent) : QAbstractItemModel(parent) {}

void CDeviceListModel::SetGroups(CKMAudioEngine& engine) {
    // The reset drops the microphones along with the groups, so the tree has none until the next
    // Fill.
    beginResetModel();
    m_groups.clear();
    const int count = engine.GetProductCount();
    for (int i = 0; i < count; ++i) {
        const std::wstring name = engine.GetProductFriendlyNameByIndex(i);
        m_groups.push_back({Q(name), name, {}});
    }
    endResetModel();
}

int CDeviceListModel::GroupFor(CKMAudioEngine& engine, const kmMonitorMic& mic) {
    const CWMAudioDevice& record = mic.record;
    const int id = mic.group;
    // Group ids count from 1, so id 3 is row 2. An id outside the range, such as 0, goes on to the
    // search by product title.
    if (id >= 1 && id <= static_cast<int>(m_groups.size()))
        return id - 1;
    // A microphone whose versions match no product: a group of its USB product.
    const std::wstring title = record.GetProduct();
    // The search starts behind the engine's own products. With 4 of them it begins at row 4, so a
    // USB product that happens to share a product's name still gets a group of its own.
    for (size_t i = static_cast<size_t>(engine.GetProductCount()); i < m_groups.size(); ++i)
        if (m_groups[i].friendlyName == title)
            return static_cast<int>(i);
    const int row = static_cast<int>(m_groups.size());
    beginInsertRows({}, row, row);
    m_groups.push_back({Q(title), title, {}});
    endInsertRows();
    return row;
}

void CDeviceListModel::Fill(const std::vector<kmMonitorMic>& listed, CKMAudioEngine& engine) {
    for (const kmMonitorMic& mic : listed) {
        const CWMAudioDevice& record = mic.record;
        bool found = false;
        // All groups are searched, not just the one the microphone names now, so a known
        // microphone stays in the group where it was first put.
        for (size_t g = 0; g < m_groups.size() && !found; ++g) {
            auto& devices = m_groups[g].devices;
            for (size_t d = 0; d < devices.size(); ++d) {
                if (!SameSerial(devices[d]->GetSN(), record.GetSN()))
                    continue;
                found = true;
                // Unplugged and plugged again between two fills: the old copy
                // would keep the gone endpoint.
                if (devices[d]->GetDeviceRef() != record.GetDeviceRef()) {
                    *devices[d] = record;
                    // The new data was copied into the existing object, so whoever shares the
                    // pointer, m_monitored included, sees the new endpoint, and IndexOf still
                    // finds the row.
                    const QModelIndex changed = createIndex(static_cast<int>(d), 0, static_cast<quintptr>(g));
                    emit dataChanged(changed, changed);
                }
                break;
            }
        }
        if (found)
            continue;
        // GroupFor may insert a group row. That has to be finished before the insertion below
        // begins, and the reference to the devices is taken only afterwards, because growing
        // m_groups can move its elements.
        const int group = GroupFor(engine, mic);
        auto& devices = m_groups[static_cast<size_t>(group)].devices;
        const int row = static_cast<int>(devices.size());
        beginInsertRows(index(group, 0), row, row);
        devices.push_back(std::make_shared<CWMAudioDevice>(record));
        endInsertRows();
    }

    // From last to first: every microphone the engine no longer lists goes.
    for (int g = static_cast<int>(m_groups.size()) - 1; g >= 0; --g) {
        auto& devices = m_groups[static_cast<size_t>(g)].devices;
        // Counting down keeps the rows still to be visited in place after an erase. A group that
        // loses its last microphone stays, since removing it would shift the group rows stored in
        // the indexes. An empty list removes every microphone.
        for (int d = static_cast<int>(devices.size()) - 1; d >= 0; --d) {
            bool still = false;
            for (const kmMonitorMic& mic : listed)
                still = still || SameSerial(mic.record.GetSN(), devices[static_cast<size_t>(d)]->GetSN());
            if (still)
                continue;
            beginRemoveRows(index(g, 0), d, d);
            devices.erase(devices.begin() + d);
            endRemoveRows();
        }
    }
}

void CDeviceListModel::Clear() {
    for (int g = static_cast<int>(m_groups.size()) - 1; g >= 0; --g) {
        auto& devices = m_groups[static_cast<size_t>(g)].devices;
        // An empty group would announce the rows 0 to -1, which is not a valid range.
        if (devices.empty())
            continue;
        beginRemoveRows(index(g, 0), 0, static_cast<int>(devices.size()) - 1);
        devices.clear();
        endRemoveRows();
    }
}

// Gives null for a group, an invalid index or a row past the end. The caller shares ownership, so
// the record outlives its row if Fill removes it.
std::shared_ptr<CWMAudioDevice> CDeviceListModel::Record(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == kGroupTag)
        return nullptr;
    const auto& devices = m_groups[static_cast<size_t>(index.internalId())].devices;
    return index.row() < static_cast<int>(devices.size()) ? devices[static_cast<size_t>(index.row())]
                                                          : nullptr;
}

// Compares pointers, not serial numbers: a copy of a record is not found, and null gives an
// invalid index.
QModelIndex CDeviceListModel::IndexOf(const std::shared_ptr<CWMAudioDevice>& record) const {
    for (size_t g = 0; g < m_groups.size(); ++g)
        for (size_t d = 0; d < m_groups[g].devices.size(); ++d)
            if (m_groups[g].devices[d] == record)
                return createIndex(static_cast<int>(d), 0, static_cast<quintptr>(g));
    return {};
}

int CDeviceListModel::DeviceCount() const {
    int count = 0;
    for (const Group& group : m_groups)
        count += static_cast<int>(group.devices.size());
    return count;
}

QStringList CDeviceListModel::Serials() const {
    QStringList serials;
    for (const Group& group : m_groups)
        for (const auto& device : group.devices)
            serials << Q(device->GetSN());
    return serials;
}

QModelIndex CDeviceListModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < static_cast<int>(m_groups.size()) ? createIndex(row, 0, kGroupTag) : QModelIndex();
    // Microphones have no children.
    if (parent.internalId() != kGroupTag)
        return {};
    const auto& devices = m_groups[static_cast<size_t>(parent.row())].devices;
    return row < static_cast<int>(devices.size()) ? createIndex(row, 0, static_cast<quintptr>(parent.row()))
                                                  : QModelIndex();
}

QModelIndex CDeviceListModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kGroupTag)
        return {};
    // The second microphone of the third group has row 1 and internalId 2, so its parent is row 2
    // with kGroupTag.
    return createIndex(static_cast<int>(child.internalId()), 0, kGroupTag);
}

int CDeviceListModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return static_cast<int>(m_groups.size());
    if (parent.internalId() == kGroupTag)
        return static_cast<int>(m_groups[static_cast<size_t>(parent.row())].devices.size());
    return 0;
}

int CDeviceListModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant CDeviceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (index.internalId() == kGroupTag) {
        const Group& group = m_groups[static_cast<size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole:
        case ProductRole:
            return group.title;
        case IsGroupRole:
            return true;
        default:
            return {};
        }
    }
    const std::shared_ptr<CWMAudioDevice> record = Record(index);
    if (!record)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case SerialRole:
        return Q(record->GetSN());
    case NameRole:
        return Q(record->GetName());
    case ProductRole:
        return Q(record->GetProduct());
    case IsGroupRole:
        return false;
    case Qt::AccessibleTextRole: {
        const QString product =
            record->GetFriendlyName().empty() ? Q(record->GetProduct()) : Q(record->GetFriendlyName());
        QStringList parts{Q(record->GetSN()), Q(record->GetName()), product};
        // Empty fields go, so that no stray commas are read out: serial "123", no name and product
        // "Mic" give "123, Mic".
        parts.removeAll(QString());
        if (record == m_monitored)
            parts << LangMgr().Literal("monitoring");
        return parts.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

// An empty or unknown serial leaves the record null, which means that no microphone is monitored.
// Upper and lower case count as equal here.
void CDeviceListModel::SetMonitored(const std::wstring& serial) {
    std::shared_ptr<CWMAudioDevice> record;
    for (const Group& group : m_groups)
        for (const auto& device : group.devices)
            if (!serial.empty() &&
                QString::fromStdWString(device->GetSN())
                        .compare(QString::fromStdWString(serial), Qt::CaseInsensitive) == 0)
                record = device;
    if (record == m_monitored)
        return;
    // The old row has to be looked up before m_monitored is overwritten. It is invalid when that
    // microphone has left the list, and is then skipped below.
    const QModelIndex before = IndexOf(m_monitored), after = IndexOf(record);
    m_monitored = record;
    // Only the accessible text depends on the monitored microphone, so the signal names just that
    // role.
    for (const QModelIndex& row : {before, after})
        if (row.isValid())
            emit dataChanged(row, row, {Qt::AccessibleTextRole});
}

Qt::ItemFlags CDeviceListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Group headers cannot be selected, so a selection holds microphones only.
    if (index.internalId() == kGroupTag)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
