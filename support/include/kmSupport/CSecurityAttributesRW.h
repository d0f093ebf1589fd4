// Attributes that let everyone read and write the objects created with them.
// There are no security descriptors on Linux: the descriptor here is a small
// record of permission bits (0666) that the code creating files, sockets or
// shared objects applies with kmApplySecurityAttributes.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include "kmExport.h"

struct KM_SECURITY_DESCRIPTOR {
    uint32_t revision = 0; // 1 once initialised
    mode_t mode = 0;       // permission bits granted to the owner, the group and everyone
};

struct SECURITY_ATTRIBUTES {
    uint32_t nLength = 0;
    KM_SECURITY_DESCRIPTOR* lpSecurityDescriptor = nullptr;
    int bInheritHandle = 0;
};

class KMSUPPORT_API CSecurityAttributesRW {
public:
    CSecurityAttributesRW() = default;
    ~CSecurityAttributesRW();
    CSecurityAttributesRW(const CSecurityAttributesRW&) = delete;
    CSecurityAttributesRW& operator=(const CSecurityAttributesRW&) = delete;

    // Builds the attributes; 1 on success, 0 on failure.
    int Create();
    // Releases everything; the destructor does the same.
    void Close();
    // Valid while the instance lives and until the next Create or Close; a
    // zeroed record when nothing was built.
    SECURITY_ATTRIBUTES* GetSecurityAttributes() { return &m_sa; }

private:
    int CreateSecurityAttributes();
    void ReleaseSecurityAttributes();

    KM_SECURITY_DESCRIPTOR* m_pSD = nullptr;
    SECURITY_ATTRIBUTES m_sa;
};

// Gives the path the permission bits of the attributes (no change for null
// attributes or an empty descriptor). Returns 0 on success, else errno.
KMSUPPORT_API int kmApplySecurityAttributes(const SECURITY_ATTRIBUTES* sa, const char* path);
