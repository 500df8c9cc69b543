// A write answered with 2xx survives SIGKILL right after the answer.
#include "serviceclient.h"
#include "support/serviceprocess.h"

#include <QtTest>

using namespace tavlo::test;

class TestServiceDurability : public QObject
{
    Q_OBJECT

private slots:
    void writesSurviveKill();
};

void TestServiceDurability::writesSurviveKill()
{
    ServiceProcess service;
    QVERIFY(service.start());
    QVERIFY(service.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    QByteArray refreshToken;
    QJsonObject created;
    QJsonObject edited;
    qint64 deletedId = 0;
    {
        ServiceClient client(service.baseUrl());
        const QJsonObject token =
            client.passwordGrant(QStringLiteral("alice"), QStringLiteral("alice-pw")).object();
        const QByteArray access = token.value(QStringLiteral("access_token")).toString().toLatin1();
        refreshToken = token.value(QStringLiteral("refresh_token")).toString().toLatin1();
        const QString list = QStringLiteral("apps/fa/tavlo-v4/tasks.json");
        deletedId = client.postJson(list, {{QStringLiteral("title"), QStringLiteral("gone")}}, access)
                        .object()
                        .value(QStringLiteral("id"))
                        .toVariant()
                        .toLongLong();
        const qint64 editedId =
            client.postJson(list, {{QStringLiteral("title"), QStringLiteral("draft")}}, access)
                .object()
                .value(QStringLiteral("id"))
                .toVariant()
                .toLongLong();
        QCOMPARE(client
                     .send("POST", QStringLiteral("apps/fa/tavlo-v4/settings/set.html"), "{\"kept\":true}",
                           "application/json", access)
                     .status,
                 200);
        QCOMPARE(client
                     .send("DELETE", QStringLiteral("apps/fa/tavlo-v4/tasks/%1.json").arg(deletedId), {}, {},
                           access)
                     .status,
                 204);
        const HttpReply edit = client.putJson(QStringLiteral("apps/fa/tavlo-v4/tasks/%1.json").arg(editedId),
                                              {{QStringLiteral("title"), QStringLiteral("final")},
                                               {QStringLiteral("trigger_time"), QStringLiteral("08:00:00")}},
                                              access);
        QCOMPARE(edit.status, 200);
        edited = edit.object();
        const HttpReply last =
            client.postJson(list, {{QStringLiteral("title"), QStringLiteral("last write")}}, access);
        QCOMPARE(last.status, 201);
        created = last.object();
        QVERIFY(service.kill());
    }

    QVERIFY(service.start());
    ServiceClient client(service.baseUrl());
    // The old access token died with nothing; the refresh token was committed too.
    const HttpReply renewed =
        client.postForm(QStringLiteral("user/fa/oauth2/access/token.json"),
                        {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                         {QStringLiteral("refresh_token"), QString::fromLatin1(refreshToken)}});
    QCOMPARE(renewed.status, 200);
    const QByteArray access = renewed.object().value(QStringLiteral("access_token")).toString().toLatin1();
    const QJsonArray records = client.get(QStringLiteral("apps/fa/tavlo-v4/tasks.json"), access).array();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).toObject(), created);
    QCOMPARE(records.at(1).toObject(), edited);
    QCOMPARE(client.get(QStringLiteral("apps/fa/tavlo-v4/settings/get.html"), access).body,
             QByteArray("{\"kept\":true}"));
}

QTEST_GUILESS_MAIN(TestServiceDurability)
#include "tst_servicedurability.moc"
