/*
 * Keeps the list of profiles found in one folder, together with the selected index, and carries
 * changes to the disk. LoadList sets the folder and model that the later operations use, so it
 * comes first. Create and Rename update the list only after the disk operation has succeeded, and
 * both keep a path from appearing twice. The selection is an index into m_profiles, with -1 for
 * none, so code that removes entries has to reset or recompute it.
 */
#include "kmEditorCore/CProfileData.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kmSupport/kmConvert.h"

namespace {

std::string Utf8(const std::wstring& s) {
    return ConvertUnicodeToUTF8(s);
}

std::wstring SystemError() {
    return ConvertUTF8ToUnicode(std::strerror(errno));
}

bool EndsWithExtension(const std::string& name) {
    const std::string ext = ".profile";
    // Strictly longer, so a file named just ".profile" does not count. The comparison is
    // case-sensitive.
    return name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
}

} // namespace

void CProfileData::LoadList(const std::wstring& folder, int model) {
    m_profiles.clear();
    m_selected = -1;
    m_folder = folder;
    m_model = model;

    const std::string dirPath = Utf8(folder);
    // An empty folder means the current directory. The name is appended to dirPath as it is
    // further down, so any other folder must end with '/'.
    DIR* dir = ::opendir(dirPath.empty() ? "." : dirPath.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!EndsWithExtension(name))
            continue;
        struct stat st {};
        if (::lstat((dirPath + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue; // directories, symbolic links and anything else are skipped
        names.push_back(name);
    }
    ::closedir(dir);
    // The folder listing's own order differs between file systems: file-name order is stable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        auto profile = std::make_unique<CProfile>();
        // A file that cannot be loaded is left out of the list without stopping the others.
        if (profile->Load(folder + ConvertUTF8ToUnicode(name), model))
            m_profiles.push_back(std::move(profile));
    }
}

int CProfileData::Find(const std::wstring& name) const {
    for (size_t i = 0; i < m_profiles.size(); ++i)
        if (m_profiles[i]->DisplayName() == name)
            return static_cast<int>(i);
    return -1;
}

void CProfileData::Select(int index) {
    // An index outside the list clears the selection: with three profiles 0 to 2 are accepted,
    // while -1 or 3 gives -1.
    m_selected = index >= 0 && static_cast<size_t>(index) < m_profiles.size() ? index : -1;
}

kmProfileResult CProfileData::SaveSelected() const {
    if (m_selected < 0)
        return kmProfileResult::Fail(kmProfileStatus::NotFound, L"no profile is selected");
    return m_profiles[static_cast<size_t>(m_selected)]->Save(m_model);
}

kmProfileResult CProfileData::Create(const std::wstring& name, const CProfile& record) {
    // Works on a copy, so the caller's record keeps its own path. The list stays untouched until
    // the file has been written.
    auto profile = std::make_unique<CProfile>(record);
    if (kmProfileResult r = kmProfilePath(m_folder, name, profile->path); !r)
        return r;
    if (kmProfileResult r = profile->Write(m_model); !r)
        return r;
    // A profile of the same name was replaced on the disk: replace it in the list too.
    for (size_t i = 0; i < m_profiles.size(); ++i) {
        if (m_profiles[i]->path == profile->path) {
            m_profiles[i] = std::move(profile);
            m_selected = static_cast<int>(i);
            return {};
        }
    }
    // A new profile goes to the end, not to its sorted place; the next LoadList puts it in
    // file-name order.
    m_profiles.push_back(std::move(profile));
    m_selected = static_cast<int>(m_profiles.size() - 1);
    return {};
}

kmProfileResult CProfileData::Rename(size_t index, const std::wstring& newName) {
    if (index >= m_profiles.size())
        return kmProfileResult::Fail(kmProfileStatus::NotFound, L"no such profile");
    CProfile& profile = *m_profiles[index];
    std::wstring newPath;
    if (kmProfileResult r = kmProfilePath(m_folder, newName, newPath); !r)
        return r;
    // The same name needs no work on the disk and counts as success.
    if (newPath == profile.path)
        return {};
    // rename() replaces a file of the new name in one step and never leaves two copies.
    if (::rename(Utf8(profile.path).c_str(), Utf8(newPath).c_str()) != 0)
        return kmProfileResult::Fail(kmProfileStatus::WriteFailed, L"cannot rename " + profile.path +
                                                                       L" to " + newPath + L": " +
                                                                       SystemError());
    // The new path must be set before the call below, which looks for other entries with the path
    // of this one.
    profile.path = newPath;
    DropOthersWithPath(index);
    return {};
}

kmProfileResult CProfileData::Remove(size_t index) {
    if (index >= m_profiles.size())
        return kmProfileResult::Fail(kmProfileStatus::NotFound, L"no such profile");
    // Copied because erase destroys the profile that owns the string, and the path is still needed
    // for unlink and the error text.
    const std::wstring path = m_profiles[index]->path;
    m_selected = -1;
    m_profiles.erase(m_profiles.begin() + static_cast<std::ptrdiff_t>(index));
    // A file that is already gone counts as deleted.
    if (::unlink(Utf8(path).c_str()) != 0 && errno != ENOENT)
        return kmProfileResult::Fail(kmProfileStatus::WriteFailed,
                                     L"cannot delete " + path + L": " + SystemError());
    return {};
}

// Removes the list entries whose file was just overwritten by a rename, keeping the one at keep.
void CProfileData::DropOthersWithPath(size_t keep) {
    const std::wstring path = m_profiles[keep]->path;
    CProfile* kept = m_profiles[keep].get();
    // The selection is remembered by pointer because erasing shifts indices but does not move the
    // profiles themselves. With a, b and c listed and c selected, renaming b to a drops the old a,
    // and c is found again at index 1 instead of 2. If the dropped entry was the selected one,
    // nothing matches and the selection stays -1; the old pointer is only compared, not
    // dereferenced.
    CProfile* selected = m_selected < 0 ? nullptr : m_profiles[static_cast<size_t>(m_selected)].get();
    std::erase_if(m_profiles,
                  [&](const std::unique_ptr<CProfile>& p) { return p.get() != kept && p->path == path; });
    m_selected = -1;
    for (size_t i = 0; i < m_profiles.size(); ++i)
        if (m_profiles[i].get() == selected)
            m_selected = static_cast<int>(i);
}
