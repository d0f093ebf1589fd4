// The microphones of the device pane, grouped by product: one group per
// product of config.xml (in its order; group id = index + 1), each microphone
// under the group of its product's display name. A microphone holds its own
// copy of the engine's record, shared with whoever selected it. A row reads to
// a screen reader (Qt::AccessibleTextRole) as its lines in order, and
// "monitoring" while its microphone is monitored:
// "SIM-0001, Microphone (Q3000), Kelmarine Q3000, monitoring".
#pragma once

#include <QAbstractItemModel>

#include <memory>
#include <vector>

#include "kmMonitorSession/CKmMonitor.h"

class CKMAudioEngine;

class CDeviceListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        SerialRole = Qt::UserRole + 1,
        NameRole,    // the endpoint's name
        ProductRole, // the USB product (a group: the product's display name)
        IsGroupRole,
    };

    explicit CDeviceListModel(QObject* parent = nullptr);

    // One group per product of the engine's table, in order; empties the model.
    void SetGroups(CKMAudioEngine& engine);
    // Adds the session's microphones not listed yet (serial numbers compared
    // without regard to case), takes a new pairing of a listed one, and drops
    // those no longer listed. The engine gives the products' table.
    void Fill(const std::vector<kmMonitorMic>& listed, CKMAudioEngine& engine);
    // Removes every microphone (the groups stay).
    void Clear();

    // The microphone being monitored, by serial number without regard to case
    // (none: empty); its row reads "monitoring".
    void SetMonitored(const std::wstring& serial);

    std::shared_ptr<CWMAudioDevice> Record(const QModelIndex& index) const;
    QModelIndex IndexOf(const std::shared_ptr<CWMAudioDevice>& record) const;
    int GroupCount() const { return static_cast<int>(m_groups.size()); }
    int DeviceCount() const;
    // Serial numbers in display order (tests).
    QStringList Serials() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Group {
        QString title;
        std::wstring friendlyName;
        std::vector<std::shared_ptr<CWMAudioDevice>> devices;
    };
    int GroupFor(CKMAudioEngine& engine, const kmMonitorMic& mic);
    static constexpr quintptr kGroupTag = ~quintptr(0);

    std::vector<Group> m_groups;
    std::shared_ptr<CWMAudioDevice> m_monitored;
};
