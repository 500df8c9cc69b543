#pragma once

#include <QString>

namespace tavlo::service {

// The service's notion of "now" in Unix seconds. Tests move it forward through a file that
// holds an offset in seconds, read at every call.
class ServiceClock
{
public:
    explicit ServiceClock(const QString &offsetFile = QString());
    qint64 now() const;

private:
    QString m_offsetFile;
};

} // namespace tavlo::service
