/*
 * Builds a descriptor that lets everyone read and write, and applies such a descriptor to a path
 * as its mode bits. The object owns the descriptor and m_sa merely points to it, so that pointer
 * is good only until Close, another Create or destruction.
 */
#include "kmSupport/CSecurityAttributesRW.h"

#include <cerrno>
#include <new>
#include <sys/stat.h>

CSecurityAttributesRW::~CSecurityAttributesRW() {
    Close();
}

int CSecurityAttributesRW::Create() {
    return CreateSecurityAttributes();
}

void CSecurityAttributesRW::Close() {
    ReleaseSecurityAttributes();
}

int CSecurityAttributesRW::CreateSecurityAttributes() {
    ReleaseSecurityAttributes();
    m_pSD = new (std::nothrow) KM_SECURITY_DESCRIPTOR{};
    if (m_pSD == nullptr)
        return 0;
    m_pSD->revision = 1;
    m_pSD->mode = 0666; // everyone may read and write
    m_sa.nLength = sizeof(SECURITY_ATTRIBUTES);
    m_sa.lpSecurityDescriptor = m_pSD;
    m_sa.bInheritHandle = 0;
    return 1;
}

void CSecurityAttributesRW::ReleaseSecurityAttributes() {
    delete m_pSD;
    m_pSD = nullptr;
    m_sa = SECURITY_ATTRIBUTES{};
}

int kmApplySecurityAttributes(const SECURITY_ATTRIBUTES* sa, const char* path) {
    // Without a usable descriptor the mode stays as it is and the result is 0, as on success; a
    // failed chmod gives its errno.
    if (sa == nullptr || sa->lpSecurityDescriptor == nullptr || sa->lpSecurityDescriptor->revision != 1)
        return 0;
    return ::chmod(path, sa->lpSecurityDescriptor->mode) == 0 ? 0 : errno;
}
