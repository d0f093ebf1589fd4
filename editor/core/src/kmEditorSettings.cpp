/*
 * Reads the log and profile folders from the user's settings. Each falls back to its own default
 * when its value is missing, unreadable or empty.
 */
#include "kmEditorCore/kmEditorSettings.h"

#include "kmEditorRegistry.h"
#include "kmSupport/kmFolders.h"

kmEditorFolders kmReadEditorFolders() {
    kmEditorFolders folders;
    if (!kmRegReadUserString(KM_SETTINGS_KEY, L"FolderLog", folders.log) || folders.log.empty())
        folders.log = kmDefaultLogFolder();
    if (!kmRegReadUserString(KM_SETTINGS_KEY, L"FolderProfile", folders.profile) || folders.profile.empty())
        folders.profile = kmDefaultProfileFolder();
    return folders;
}
