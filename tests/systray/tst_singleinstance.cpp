#include "support/fakehttpserver.h"
#include "traytestsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/prctl.h>

#ifndef TAVLO_SYSTRAY_BINARY
#error "TAVLO_SYSTRAY_BINARY must name the tavlo-systray binary"
#endif

using tavlo::test::FakeHttpServer;

// A tray program that ends with the test even when the test is killed or crashes: left behind,
// it would hold the fixed port and turn every later start on this machine into a re-run.
class TrayProcess : public QProcess
{
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }
};

// The real program, twice, on the fixed single-instance port.
class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void secondCopyEndsQuietly();
    void rawClientGetsOnlyTheWelcomeLine();

private:
    // Starts the program with the private settings; its standard error collects in *log.
    QProcess *startTray(QByteArray *log);

    QTemporaryDir m_home;
    FakeHttpServer m_service;
    QProcess *m_first = nullptr;
    QByteArray m_firstLog;
    int m_requestsBefore = 0;
};

namespace {
const QByteArray SettingsTarget = "/apps/fa/tavlo-v4/settings/get.html";
}

void SingleInstanceTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    tavlo::test::isolateTrayUserFiles(m_home.path());
    QVERIFY(m_service.listen());
    m_service.addResponse(SettingsTarget, FakeHttpServer::Response::json(200, R"({"user":{"name":"Sara"}})"));
    // Signed in, so that a copy that keeps running asks the service once at start.
    tavlo::test::storeTokens(QStringLiteral("access-1"), QStringLiteral("refresh-1"));
}

QProcess *SingleInstanceTest::startTray(QByteArray *log)
{
    auto *process = new TrayProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
    env.insert(QStringLiteral("TAVLO_SERVICE_URL"), m_service.baseUrl());
    process->setProcessEnvironment(env);
    connect(process, &QProcess::readyReadStandardError, this,
            [process, log] { *log += process->readAllStandardError(); });
    process->start(QStringLiteral(TAVLO_SYSTRAY_BINARY), QStringList());
    return process;
}

void SingleInstanceTest::init()
{
    m_firstLog.clear();
    m_requestsBefore = m_service.requests().size();
    m_first = startTray(&m_firstLog);
    QVERIFY(m_first->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_firstLog.contains(": Started Tavlo system tray service."), 30000);
    QVERIFY2(m_firstLog.contains(": Started Tavlo tray icon local TCP server."), m_firstLog.constData());
    QTRY_COMPARE(m_service.requests().size(), m_requestsBefore + 1);
}

void SingleInstanceTest::cleanup()
{
    if (m_first->state() != QProcess::NotRunning) {
        m_first->kill();
        m_first->waitForFinished();
    }
    delete m_first;
    m_first = nullptr;
}

void SingleInstanceTest::secondCopyEndsQuietly()
{
    QByteArray secondLog;
    QProcess *second = startTray(&secondLog);
    QVERIFY(second->waitForFinished(30000));
    secondLog += second->readAllStandardError();
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    int from = 0;
    for (const char *line :
         {": Attempting to connect to local TCP server.", ": TCP client connected.",
          ": Connected to local TCP socket successfully.", ": Application re-run detected. Quiting..."}) {
        from = secondLog.indexOf(line, from);
        QVERIFY2(from >= 0, secondLog.constData());
    }
    // No icon, no server, no request: it ended before starting anything.
    QVERIFY(!secondLog.contains("Started Tavlo"));
    QVERIFY(!secondLog.contains("HTTP request:"));
    QCOMPARE(m_service.requests().size(), m_requestsBefore + 1);

    // The running copy saw the client come and go.
    QTRY_VERIFY(m_firstLog.contains(": Removing a client socket:"));
    const QRegularExpression added(QStringLiteral(": Added a client socket: (\\d+)"));
    const QRegularExpression removed(QStringLiteral(": Removing a client socket: (\\d+)"));
    const auto addedMatch = added.match(QString::fromUtf8(m_firstLog));
    const auto removedMatch = removed.match(QString::fromUtf8(m_firstLog));
    QVERIFY(addedMatch.hasMatch() && removedMatch.hasMatch());
    QCOMPARE(removedMatch.captured(1), addedMatch.captured(1));
    QVERIFY(addedMatch.capturedStart() < removedMatch.capturedStart());
    delete second;
}

void SingleInstanceTest::rawClientGetsOnlyTheWelcomeLine()
{
    const QByteArray line =
        "{\"type\": \"welcomMessage\", \"message\": \"Welcome my new client! Tavlo systray app is "
        "currently running.\"}\r\n";
    QTcpSocket client;
    QByteArray received;
    connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    QSignalSpy disconnected(&client, &QTcpSocket::disconnected);
    client.connectToHost(QHostAddress::LocalHost, 38585);
    QTRY_COMPARE(received.size(), line.size());

    // Everything the program sent is in before the connection ends with the program.
    m_first->terminate();
    QVERIFY(disconnected.wait(30000));
    received += client.readAll();
    QCOMPARE(received, line);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
