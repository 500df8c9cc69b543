/*
 * Passes the parent on to the shared profile and adds nothing.
 */
#include "user/userdetails.h"

namespace tavlo::user {

UserDetails::UserDetails(QObject *parent)
    : settings::UserProfile(parent)
{
}

} // namespace tavlo::user
