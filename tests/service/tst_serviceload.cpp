// Fifty clients at once creating and listing reminders: no error answer and no lost record.
#include "serviceclient.h"
#include "support/serviceprocess.h"

#include <QtTest>

using namespace tavlo::test;

namespace {
// Puts parallel load on one service process and checks that its answers and its stored records
// agree. The test creates five users, gives each LoadClient one of their tokens and runs an event
// loop until the last client has finished or two minutes are over. Each client chains its requests
// through reply handlers on that loop, so requests of different clients overlap while one client
// has a single request open. Afterwards the ids the clients collected are compared with what the
// service lists for each user.
constexpr int kClients = 50;
constexpr int kRoundsPerClient = 8;
constexpr int kUsers = 5;
} // namespace

// One client: its own connection pool, alternately creating and listing, all asynchronous.
class LoadClient : public QObject
{
    Q_OBJECT
public:
    LoadClient(const QString &baseUrl, const QByteArray &token, int number, QObject *parent)
        : QObject(parent)
        , m_baseUrl(baseUrl)
        , m_token(token)
        , m_number(number)
    {
    }

    // Kept apart from construction so that finished() can be connected first.
    void start() { next(); }

    // Collected here and judged by the test after the loop: a QCOMPARE failing inside a reply
    // handler would leave just that handler.
    QStringList errors;
    QSet<qint64> createdIds;

signals:
    void finished();

private:
    // Sends request number m_step: even steps create, odd ones list, so steps 0 to 15 make eight
    // rounds. The reply handler calls it again.
    void next()
    {
        if (m_step == 2 * kRoundsPerClient) {
            emit finished();
            return;
        }
        const bool create = m_step % 2 == 0;
        QNetworkRequest request(QUrl(m_baseUrl + QStringLiteral("apps/fa/tavlo-v4/tasks.json?page=1")));
        request.setRawHeader("Authorization", "Bearer " + m_token);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply =
            create
                ? m_network.post(
                      request,
                      QJsonDocument(
                          QJsonObject{{QStringLiteral("title"),
                                       QStringLiteral("client %1 round %2").arg(m_number).arg(m_step / 2)}})
                          .toJson())
                : m_network.get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply, create] {
            // Without an HTTP answer the attribute is invalid and gives 0, which lands in the
            // error branch.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray body = reply->readAll();
            if (status != (create ? 201 : 200) || reply->error() != QNetworkReply::NoError)
                errors << QStringLiteral("%1 %2 %3")
                              .arg(create ? "POST" : "GET")
                              .arg(status)
                              .arg(reply->errorString());
            else if (create)
                createdIds.insert(QJsonDocument::fromJson(body)
                                      .object()
                                      .value(QStringLiteral("id"))
                                      .toVariant()
                                      .toLongLong());
            else if (!QJsonDocument::fromJson(body).isArray())
                errors << QStringLiteral("list body is not an array");
            reply->deleteLater();
            // Counted after a failure too, so a client with errors still reaches finished() and
            // the loop can end.
            ++m_step;
            next();
        });
    }

    QString m_baseUrl;
    QByteArray m_token;
    int m_number;
    int m_step = 0;
    // A single manager shared by the clients would queue requests beyond its limit of parallel
    // connections to one host.
    QNetworkAccessManager m_network;
};

class TestServiceLoad : public QObject
{
    Q_OBJECT

private slots:
    void concurrentClients();
};

void TestServiceLoad::concurrentClients()
{
    ServiceProcess service;
    QVERIFY(service.start());
    ServiceClient client(service.baseUrl());
    QVector<QByteArray> tokens;
    for (int user = 0; user < kUsers; ++user) {
        const QString name = QStringLiteral("user%1").arg(user);
        QVERIFY(service.addUser(name, QStringLiteral("pw")));
        tokens << client.signIn(name, QStringLiteral("pw"));
        QVERIFY(!tokens.last().isEmpty());
    }

    QList<LoadClient *> clients;
    int running = kClients;
    QEventLoop loop;
    for (int i = 0; i < kClients; ++i) {
        auto *loadClient = new LoadClient(service.baseUrl(), tokens.at(i % kUsers), i, this);
        connect(loadClient, &LoadClient::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
        clients << loadClient;
    }
    for (LoadClient *loadClient : qAsConst(clients))
        loadClient->start();
    // Ends the loop if replies stop coming; running is then above 0 and the next check fails.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    QCOMPARE(running, 0);

    QSet<qint64> allIds;
    for (LoadClient *loadClient : qAsConst(clients)) {
        QVERIFY2(loadClient->errors.isEmpty(), qPrintable(loadClient->errors.join(QStringLiteral("; "))));
        // A repeated id would collapse in the set and leave fewer than eight.
        QCOMPARE(loadClient->createdIds.size(), kRoundsPerClient);
        allIds += loadClient->createdIds;
    }
    QCOMPARE(allIds.size(), kClients * kRoundsPerClient);

    // Every user holds exactly the records its clients were told were created.
    for (int user = 0; user < kUsers; ++user) {
        QSet<qint64> listed;
        // Pages are read until an empty one, which is still answered with 200.
        for (int page = 1;; ++page) {
            const HttpReply reply =
                client.get(QStringLiteral("apps/fa/tavlo-v4/tasks.json?page=%1").arg(page), tokens.at(user));
            QCOMPARE(reply.status, 200);
            if (reply.array().isEmpty())
                break;
            for (const QJsonValue &value : reply.array())
                listed.insert(value.toObject().value(QStringLiteral("id")).toVariant().toLongLong());
        }
        QSet<qint64> expected;
        // User 2 owns clients 2, 7, 12 and so on up to 47, the same split as i % kUsers above: ten
        // clients with 80 ids.
        for (int i = user; i < kClients; i += kUsers)
            expected += clients.at(i)->createdIds;
        QCOMPARE(listed, expected);
    }
    qDeleteAll(clients);
}

QTEST_GUILESS_MAIN(TestServiceLoad)
#include "tst_serviceload.moc"
