#pragma once

// Windows data protection (DPAPI) for the current user. Deliberately free of Qt types so that it
// builds with any Windows toolchain; only compiled into Windows builds.

#include <string>

namespace tavlo::settings::dpapi {

// Encrypts plain for the current user. Returns false and leaves blob untouched on failure.
bool protect(const std::string &plain, std::string &blob);
// Decrypts a blob that protect() made for the current user. Returns false on failure.
bool unprotect(const std::string &blob, std::string &plain);

} // namespace tavlo::settings::dpapi
