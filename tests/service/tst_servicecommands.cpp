// The account commands of the binary: add, passwd, remove, list.
#include "serviceclient.h"
#include "support/serviceprocess.h"

#include <QtTest>

using namespace tavlo::test;

class TestServiceCommands : public QObject
{
    Q_OBJECT

private slots:
    void accountLifecycle();
    void refusedCommands_data();
    void refusedCommands();
};

void TestServiceCommands::accountLifecycle()
{
    ServiceProcess service;
    QVERIFY(service.start());
    ServiceClient client(service.baseUrl());
    QVERIFY(service.addUser(QStringLiteral("alice"), QStringLiteral("first password")));
    QVERIFY(!service.addUser(QStringLiteral("alice"), QStringLiteral("other")));
    const QByteArray token = client.signIn(QStringLiteral("alice"), QStringLiteral("first password"));
    QVERIFY(!token.isEmpty());

    // A new password ends the old sessions.
    QCOMPARE(service.runCommand({QStringLiteral("user"), QStringLiteral("passwd"), QStringLiteral("alice")},
                                "second password\r\n"),
             0);
    QCOMPARE(client.get(QStringLiteral("apps/fa/tavlo-v4/settings/get.html"), token).status, 401);
    QVERIFY(client.signIn(QStringLiteral("alice"), QStringLiteral("first password")).isEmpty());
    const QByteArray second = client.signIn(QStringLiteral("alice"), QStringLiteral("second password"));
    QVERIFY(!second.isEmpty());
    QCOMPARE(client
                 .postJson(QStringLiteral("apps/fa/tavlo-v4/tasks.json"),
                           {{QStringLiteral("title"), QStringLiteral("x")}}, second)
                 .status,
             201);

    QVERIFY(service.addUser(QStringLiteral("bob"), QStringLiteral("bob-pw")));
    QByteArray names;
    QCOMPARE(service.runCommand({QStringLiteral("user"), QStringLiteral("list")}, {}, &names), 0);
    QCOMPARE(names, QByteArray("alice\nbob\n"));

    // Removing an account removes its data and sessions.
    QCOMPARE(service.runCommand({QStringLiteral("user"), QStringLiteral("remove"), QStringLiteral("alice")}),
             0);
    QCOMPARE(client.get(QStringLiteral("apps/fa/tavlo-v4/tasks.json"), second).status, 401);
    QVERIFY(service.addUser(QStringLiteral("alice"), QStringLiteral("new alice")));
    const QByteArray fresh = client.signIn(QStringLiteral("alice"), QStringLiteral("new alice"));
    QCOMPARE(client.get(QStringLiteral("apps/fa/tavlo-v4/tasks.json"), fresh).array().size(), 0);
}

void TestServiceCommands::refusedCommands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("no password on stdin") << QStringList{"user", "add", "carol"} << QByteArray() << 1;
    QTest::newRow("empty password") << QStringList{"user", "add", "carol"} << QByteArray("\n") << 1;
    QTest::newRow("invalid UTF-8 password")
        << QStringList{"user", "add", "carol"} << QByteArray("\xFF\xFE\n") << 1;
    QTest::newRow("name with blank") << QStringList{"user", "add", "car ol"} << QByteArray("pw\n") << 2;
    QTest::newRow("name with quote") << QStringList{"user", "add", "carol'--"} << QByteArray("pw\n") << 2;
    QTest::newRow("two names") << QStringList{"user", "add", "a", "b"} << QByteArray("pw\n") << 2;
    QTest::newRow("passwd of unknown user")
        << QStringList{"user", "passwd", "nobody"} << QByteArray("pw\n") << 1;
    QTest::newRow("remove unknown user") << QStringList{"user", "remove", "nobody"} << QByteArray() << 1;
    QTest::newRow("unknown action") << QStringList{"user", "rename", "x"} << QByteArray() << 2;
    QTest::newRow("unknown command") << QStringList{"drop"} << QByteArray() << 2;
}

void TestServiceCommands::refusedCommands()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    ServiceProcess service;
    QCOMPARE(service.runCommand(args, input), exitCode);
    QByteArray names;
    QCOMPARE(service.runCommand({QStringLiteral("user"), QStringLiteral("list")}, {}, &names), 0);
    QVERIFY(names.isEmpty());
}

QTEST_GUILESS_MAIN(TestServiceCommands)
#include "tst_servicecommands.moc"
