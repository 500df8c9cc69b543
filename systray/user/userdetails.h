#pragma once

#include "settings/userprofile.h"

namespace tavlo::user {

// The tray program's profile: the shared profile as it is, without the main window's properties.
class UserDetails : public settings::UserProfile
{
    Q_OBJECT

public:
    explicit UserDetails(QObject *parent = nullptr);
};

} // namespace tavlo::user
