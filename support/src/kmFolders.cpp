/*
 * Works out the default per-user log and profile folders as wide strings. XdgFolder joins narrow
 * paths, asking kmHomeFolder when its variable gives none, and the result is widened last. These
 * functions only compose text; they create no folder.
 */
#include "kmSupport/kmFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "kmSupport/kmConvert.h"

std::string kmHomeFolder() {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

namespace {

// ${VAR} when it is set to an absolute path, else ~/<fallback>.
std::string XdgFolder(const char* var, const char* fallback) {
    if (const char* v = std::getenv(var); v && v[0] == '/')
        return v;
    return kmHomeFolder() + "/" + fallback;
}

} // namespace

std::wstring kmDefaultLogFolder() {
    return ConvertUTF8ToUnicode(XdgFolder("XDG_STATE_HOME", ".local/state") + "/kelmarine/KMLog");
}

std::wstring kmDefaultProfileFolder() {
    return ConvertUTF8ToUnicode(XdgFolder("XDG_DATA_HOME", ".local/share") + "/kelmarine/KMProfile");
}
