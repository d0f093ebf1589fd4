// The profiles of one microphone's profile folder, in file-name order, and the
// selected one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kmEditorCore/CProfile.h"

class CProfileData {
public:
    // Rebuilds the list from the folder: every regular file (not a directory, not
    // a symbolic link) ending in ".profile" that loads; the others are left out.
    void LoadList(const std::wstring& folder, int model);

    const std::wstring& Folder() const { return m_folder; }
    int Model() const { return m_model; }
    size_t Count() const { return m_profiles.size(); }
    CProfile& At(size_t index) { return *m_profiles.at(index); }
    const CProfile& At(size_t index) const { return *m_profiles.at(index); }
    // Index of the profile with this displayed name, or -1.
    int Find(const std::wstring& name) const;

    // -1 for none.
    void Select(int index);
    int SelectedIndex() const { return m_selected; }
    CProfile* Selected() {
        return m_selected < 0 ? nullptr : m_profiles[static_cast<size_t>(m_selected)].get();
    }

    // Writes the selected profile's values into its file's existing attributes.
    kmProfileResult SaveSelected() const;
    // Writes the record as a new profile file of that name (replacing one of the
    // same name) and, when that succeeded, puts it in the list and selects it.
    kmProfileResult Create(const std::wstring& name, const CProfile& record);
    // Moves the profile's file to the new name; the same name leaves it as it is.
    kmProfileResult Rename(size_t index, const std::wstring& newName);
    // Deletes the profile's file and takes it out of the list; clears the selection.
    kmProfileResult Remove(size_t index);

private:
    void DropOthersWithPath(size_t keep);

    std::wstring m_folder;
    int m_model = -1;
    std::vector<std::unique_ptr<CProfile>> m_profiles;
    int m_selected = -1;
};
