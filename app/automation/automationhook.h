#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QQmlApplicationEngine;

namespace tavlo::automation {

// Test builds only (CMake option TAVLO_AUTOMATION): lets an end-to-end test drive the real
// window through a local socket, one command per line, one answer line per command:
//   get TARGET PROPERTY          -> "ok VALUE"
//   set TARGET PROPERTY VALUE    -> "ok"             (VALUE is the rest of the line)
//   invoke TARGET METHOD [ARG]   -> "ok RESULT"      (a QML function or slot, one text argument at most)
//   click TARGET                 -> "ok"             (emits clicked() of an enabled, visible button)
//   exists TARGET                -> "ok true|false"
// Anything else, or a failure, answers "error TEXT". TARGET is an objectName, or names separated
// by "/" to look for a name inside the object found before it. Newlines and backslashes in
// answers are written as "\n" and "\\".
class AutomationHook : public QObject
{
    Q_OBJECT

public:
    explicit AutomationHook(QQmlApplicationEngine *engine, QObject *parent = nullptr);
    ~AutomationHook() override;

    // Listens on the socket path in TAVLO_AUTOMATION_SOCKET when it is set; null otherwise.
    static AutomationHook *startFromEnvironment(QQmlApplicationEngine *engine);

    // The socket file is readable and writable by its owner only.
    bool listen(const QString &strPath);
    // One command line in, one answer line out (without the line end).
    QString execute(const QString &strCommand);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);
    QObject *findTarget(const QString &strTarget) const;

    QQmlApplicationEngine *m_engine = nullptr;
    QLocalServer *m_server = nullptr;
};

} // namespace tavlo::automation
