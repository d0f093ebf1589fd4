// The fake sysfs tree of the simulated microphones, read by platform/usb when
// KM_DEVICE_SIM is set. Under its root ("<socket path>.sysfs") every plugged
// microphone at --mic position N has
//   devices/virtual/kmmicsim/usb9/9-N/  idVendor ("10c4\n"), idProduct ("eab0\n"),
//                                       serial, manufacturer, product (text + "\n")
//   bus/usb/devices/9-N -> ../../../devices/virtual/kmmicsim/usb9/9-N
// The link is made last and removed first, so whoever walks bus/usb/devices
// sees only complete device folders.
//
// The tree only ever deletes the names it makes: a root holding anything else
// is left alone and reported.
#pragma once

#include <string>

#include "kmMicSimCore/kmSimMicIdentity.h"

class CSimSysfsTree {
public:
    explicit CSimSysfsTree(std::string root) : m_root(std::move(root)) {}
    ~CSimSysfsTree() { Destroy(); }
    CSimSysfsTree(const CSimSysfsTree&) = delete;
    CSimSysfsTree& operator=(const CSimSysfsTree&) = delete;

    // Makes the empty tree; a tree left behind by an earlier run is removed
    // first. False with a message when the root holds something not made here.
    bool Create(std::string& error);
    bool Add(int position, const kmSimMicIdentity& mic, std::string& error);
    void Remove(int position);
    // Removes the whole tree (also done by the destructor); false when
    // something not made here kept a folder from being removed.
    bool Destroy();

    const std::string& Root() const { return m_root; }

private:
    bool RemoveOurs();
    std::string m_root;
    bool m_created = false;
};
