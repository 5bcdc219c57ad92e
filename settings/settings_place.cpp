// SPDX-License-Identifier: MIT
#include "settings/settings_place.h"

#include "app/constants.h"

#include <QDir>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace {

QString home_folder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
#ifdef Q_OS_UNIX
    // No HOME (a service, a cleared environment): the password database
    // knows. Qt would take "/" and try to make /Library.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return QString::fromLocal8Bit(found->pw_dir);
    return {};
#else
    return QDir::homePath();
#endif
}

}  // namespace

QString settings_folder()
{
    const QString home = home_folder();
    if (home.isEmpty())
        return {};
    return home + QStringLiteral("/Library/Application Support/") +
           QString::fromUtf8(tavro::APP_TITLE);
}

QString settings_file_in(const QString& folder)
{
    return folder + QStringLiteral("/tavro_openal_volume.ini");
}
