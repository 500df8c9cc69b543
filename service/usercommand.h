#pragma once

#include <QStringList>
#include <cstdio>

namespace tavlo::service {

class Storage;

// "user add|passwd|remove|list": account administration on the command line. Passwords come
// from the terminal (asked twice, not echoed) or from standard input, never from arguments.
class UserCommand
{
public:
    explicit UserCommand(Storage *storage);
    // Returns the process exit status.
    int run(const QString &action, const QStringList &names);

private:
    bool readPassword(QString *password);

    Storage *m_storage;
};

} // namespace tavlo::service
