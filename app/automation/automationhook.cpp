/*
 * Answers one-line text commands from a local socket by looking up live Qt objects by name and
 * reading, writing, invoking or clicking them. startFromEnvironment() builds the hook and calls
 * listen(); from then on, arriving bytes lead through onReadyRead() to execute(), which resolves
 * the target with findTarget() and returns the answer line. The work runs directly inside the
 * socket's signal handler, so an answer is written after its command has taken effect. The name
 * search starts at the engine's root objects as they are at that moment, so objects created later
 * are found too.
 */
#include "automation/automationhook.h"

#include <QDebug>
#include <QFile>
#include <QJSValue>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQueue>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <sys/stat.h>

namespace tavlo::automation {

namespace {

// A command line longer than this is not a command.
constexpr qint64 MaxLineBytes = 64 * 1024;

// The backslash must be doubled first: done last, it would also double the ones that the two other
// replacements insert. A line feed thus ends up as two characters, a backslash and an n.
QString escaped(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return text;
}

// Objects are answered by their objectName, the same word a later command can use as a target. A
// null object pointer falls through to toString().
QString asText(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QJSValue>())
        return value.value<QJSValue>().toString();
    if (value.userType() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (QObject *object = value.value<QObject *>())
        return object->objectName();
    return value.toString();
}

QString error(const QString &text)
{
    return QStringLiteral("error ") + escaped(text);
}

// A null string means "no value" and gives a bare "ok", while an empty but non-null string gives
// "ok" and a blank. The test is therefore isNull(), not isEmpty().
QString ok(const QString &value = QString())
{
    return value.isNull() ? QStringLiteral("ok") : QStringLiteral("ok ") + escaped(value);
}

// Children in both trees: the object tree and, for Qt Quick, the visual item tree, which holds
// items that views create at run time.
QList<QObject *> childrenOf(QObject *object)
{
    // This is a copy, so the appends below leave the object's own list alone. An item that is both
    // object child and visual child appears twice; findByName() drops the repeat.
    QList<QObject *> children = object->children();
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        for (QQuickItem *child : item->childItems())
            children.append(child);
    } else if (auto *window = qobject_cast<QQuickWindow *>(object)) {
        // A window is no item itself: its visual tree hangs below contentItem().
        children.append(window->contentItem());
    }
    return children;
}

// Breadth first, so the shallowest object of that name wins.
QObject *findByName(const QList<QObject *> &scope, const QString &strName)
{
    QQueue<QObject *> queue;
    QSet<QObject *> seen;
    for (QObject *object : scope)
        queue.enqueue(object);
    while (!queue.isEmpty()) {
        QObject *object = queue.dequeue();
        // The two trees overlap, so the same object can be queued more than once. Without the set
        // its whole subtree would be searched again.
        if (!object || seen.contains(object))
            continue;
        seen.insert(object);
        if (object->objectName() == strName)
            return object;
        for (QObject *child : childrenOf(object))
            queue.enqueue(child);
    }
    return nullptr;
}

// Compares names without parameters and includes inherited methods and signals. Whether the
// arguments fit is decided later by invokeMethod().
bool hasMethod(const QObject *object, const QByteArray &name)
{
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        if (meta->method(i).name() == name)
            return true;
    }
    return false;
}

} // namespace

AutomationHook::AutomationHook(QQmlApplicationEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
}

AutomationHook::~AutomationHook()
{
    if (m_server)
        m_server->close();
}

AutomationHook *AutomationHook::startFromEnvironment(QQmlApplicationEngine *engine)
{
    const QString path = qEnvironmentVariable("TAVLO_AUTOMATION_SOCKET");
    if (path.isEmpty())
        return nullptr;
    // The engine is also the parent, so the hook is deleted with it and a caller may ignore the
    // returned pointer.
    auto *hook = new AutomationHook(engine, engine);
    if (!hook->listen(path)) {
        delete hook;
        return nullptr;
    }
    return hook;
}

bool AutomationHook::listen(const QString &strPath)
{
    // Allows a second call with another path; on the first call the pointer is null and delete
    // does nothing.
    delete m_server;
    m_server = new QLocalServer(this);
    // Has to be set before listen(), which creates the socket file with these rights.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left behind by an earlier run would block listening; anything else at that path
    // is not ours to remove.
    struct stat info = {};
    // lstat() looks at the path itself and does not follow a symbolic link, so a link counts as
    // "not a socket" even when it points to one. If nothing exists there, the call fails and
    // listening goes ahead.
    if (::lstat(QFile::encodeName(strPath).constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            qWarning() << Q_FUNC_INFO << ": Not a socket, left alone:" << strPath;
            return false;
        }
        QLocalServer::removeServer(strPath);
    }
    if (!m_server->listen(strPath)) {
        qWarning() << Q_FUNC_INFO << ": Cannot listen on the automation socket:" << strPath
                   << m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &AutomationHook::onNewConnection);
    qInfo() << Q_FUNC_INFO << ": Automation hook listening on" << strPath;
    return true;
}

void AutomationHook::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
    }
}

void AutomationHook::onReadyRead(QLocalSocket *socket)
{
    // An unfinished line stays in the socket's buffer until a later readyRead completes it.
    // Several commands that arrive together are answered in order.
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        socket->write(execute(QString::fromUtf8(line)).toUtf8() + '\n');
    }
    // What is left after the loop has no line end yet. Past 65536 bytes the connection is dropped,
    // so the buffer cannot grow without end.
    if (socket->bytesAvailable() > MaxLineBytes)
        socket->abort();
}

// Walks the path one name at a time: "panel/save" finds panel first, then save at any depth below
// it. The found object is left out of the next scope, so "panel/panel" means an inner one. The
// first match is kept; there is no second try under another object of the same name.
QObject *AutomationHook::findTarget(const QString &strTarget) const
{
    if (!m_engine || strTarget.isEmpty())
        return nullptr;
    QList<QObject *> scope = m_engine->rootObjects();
    QObject *found = nullptr;
    for (const QString &name : strTarget.split(QLatin1Char('/'))) {
        found = findByName(scope, name);
        if (!found)
            return nullptr;
        scope = childrenOf(found);
    }
    return found;
}

QString AutomationHook::execute(const QString &strCommand)
{
    // Verb, target and member are single words; a value is the rest of the line, blanks kept.
    const QString verb = strCommand.section(QLatin1Char(' '), 0, 0);
    const QString target = strCommand.section(QLatin1Char(' '), 1, 1);
    const QString member = strCommand.section(QLatin1Char(' '), 2, 2);
    // For "set field text a  b" the first three words take 14 characters, so the value starts at
    // 15 and keeps both blanks. With a third blank and nothing behind it the value is present but
    // empty, which is how a text is cleared; without that blank hasValue is false.
    const int valueStart = strCommand.section(QLatin1Char(' '), 0, 2).size() + 1;
    const bool hasValue = valueStart <= strCommand.size() && strCommand.count(QLatin1Char(' ')) >= 3;
    const QString value = hasValue ? strCommand.mid(valueStart) : QString();

    if (verb.isEmpty() || target.isEmpty())
        return error(QStringLiteral("expected: VERB TARGET ..."));
    QObject *object = findTarget(target);
    // Answered before the null check below, because a missing object is a normal result here and
    // not an error.
    if (verb == QLatin1String("exists"))
        return ok(object ? QStringLiteral("true") : QStringLiteral("false"));
    if (!object)
        return error(QStringLiteral("no object named ") + target);

    if (verb == QLatin1String("get") || verb == QLatin1String("set")) {
        if (member.isEmpty())
            return error(QStringLiteral("expected a property name"));
        // QQmlProperty also resolves grouped names such as "font.bold", which QObject::property()
        // does not.
        QQmlProperty property(object, member);
        if (!property.isValid())
            return error(QStringLiteral("no property ") + member + QStringLiteral(" on ") + target);
        if (verb == QLatin1String("get"))
            return ok(asText(property.read()));
        if (!hasValue)
            return error(QStringLiteral("expected a value"));
        // The value goes in as text, and converting it to the property's type is left to write().
        if (!property.isWritable() || !property.write(QVariant(value)))
            return error(QStringLiteral("cannot write ") + member + QStringLiteral(" on ") + target);
        return ok();
    }

    if (verb == QLatin1String("invoke")) {
        if (member.isEmpty())
            return error(QStringLiteral("expected a method name"));
        const QByteArray method = member.toUtf8();
        if (!hasMethod(object, method))
            return error(QStringLiteral("cannot invoke ") + member + QStringLiteral(" on ") + target);
        QVariant result;
        bool invoked = false;
        // QML functions take and return QVariant; C++ slots without a result take the plain form.
        if (hasValue) {
            // A false result means that no signature matched and the method did not run, so trying
            // the next form cannot run it twice. The direct connection fills the result before the
            // call returns.
            invoked = QMetaObject::invokeMethod(object, method.constData(), Qt::DirectConnection,
                                                Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, value));
            if (!invoked)
                invoked = QMetaObject::invokeMethod(object, method.constData(), Qt::DirectConnection,
                                                    Q_ARG(QString, value));
        } else {
            invoked = QMetaObject::invokeMethod(object, method.constData(), Qt::DirectConnection,
                                                Q_RETURN_ARG(QVariant, result));
            if (!invoked)
                invoked = QMetaObject::invokeMethod(object, method.constData(), Qt::DirectConnection);
        }
        if (!invoked)
            return error(QStringLiteral("cannot invoke ") + member + QStringLiteral(" on ") + target);
        // A method without a result leaves the variant invalid, and the null string then makes
        // ok() answer without a value.
        return ok(result.isValid() ? asText(result) : QString());
    }

    if (verb == QLatin1String("click")) {
        // A user can only press what is shown and enabled, the window's modal states included.
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            if (!item->isVisible())
                return error(target + QStringLiteral(" is not visible"));
            if (!item->isEnabled())
                return error(target + QStringLiteral(" is disabled"));
        }
        // An object that is no QQuickItem skips the two checks above, but still needs this signal.
        if (object->metaObject()->indexOfSignal("clicked()") < 0)
            return error(target + QStringLiteral(" has no clicked() signal"));
        // Invoking a signal emits it, so directly connected handlers have finished before "ok" is
        // sent.
        if (!QMetaObject::invokeMethod(object, "clicked", Qt::DirectConnection))
            return error(QStringLiteral("cannot click ") + target);
        return ok();
    }

    return error(QStringLiteral("unknown command ") + verb);
}

} // namespace tavlo::automation
