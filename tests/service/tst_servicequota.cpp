// The limits of one account: the number of its reminders and their size, checked inside the
// write so that writers at the same moment cannot overshoot them together.
#include "serviceclient.h"
#include "support/serviceprocess.h"

#include <QtTest>

using namespace tavlo::test;

namespace {
// Has no leading slash: the burst below appends it directly to the base URL, so that URL has to
// end with one.
const QString kList = QStringLiteral("apps/fa/tavlo-v4/tasks.json");
} // namespace

// Each test starts a service of its own, because the limit under test is a start option and the
// count must begin at zero. Writes go in over HTTP, and the outcome is read both from the status
// of the write and from a later listing, so a refused write that was stored all the same would
// show.
class TestServiceQuota : public QObject
{
    Q_OBJECT

private slots:
    void numberOfReminders();
    void sizeOfReminders();
};

void TestServiceQuota::numberOfReminders()
{
    ServiceProcess service;
    QVERIFY(service.start({QStringLiteral("--max-reminders"), QStringLiteral("5")}));
    QVERIFY(service.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    QVERIFY(service.addUser(QStringLiteral("bob"), QStringLiteral("bob-pw")));
    ServiceClient client(service.baseUrl());
    const QByteArray alice = client.signIn(QStringLiteral("alice"), QStringLiteral("alice-pw"));
    const QByteArray bob = client.signIn(QStringLiteral("bob"), QStringLiteral("bob-pw"));

    // Twenty at once: exactly the limit gets in.
    QNetworkAccessManager networks[4];
    // Replies counted by status. A request that ends without an HTTP status is counted under 0 and
    // so fails the comparison below.
    QHash<int, int> statuses;
    int pending = 0;
    for (int i = 0; i < 20; ++i) {
        QNetworkRequest request(QUrl(service.baseUrl() + kList));
        request.setRawHeader("Authorization", "Bearer " + alice);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // Over HTTP/1.1 one manager opens at most six connections to a host and queues the rest.
        // Four managers get five requests each, so none waits for another and the writes really
        // compete.
        QNetworkReply *reply = networks[i % 4].post(request, R"({"title":"at once"})");
        ++pending;
        // Runs in the event loop that the wait below keeps turning, on this same thread, so the
        // counters need no lock.
        connect(reply, &QNetworkReply::finished, this, [&, reply] {
            ++statuses[reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()];
            --pending;
            reply->deleteLater();
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(pending, 0, 30000);
    QCOMPARE(statuses, (QHash<int, int>{{201, 5}, {429, 15}}));
    QCOMPARE(client.get(kList, alice).header("X-Pagination-Total-Count"), QByteArray("5"));

    const HttpReply refused =
        client.postJson(kList, {{QStringLiteral("title"), QStringLiteral("one more")}}, alice);
    QCOMPARE(refused.status, 429);
    QCOMPARE(refused.object().value(QStringLiteral("error")).toString(), QStringLiteral("quota_exceeded"));
    // Edits stay possible at the limit, another account has its own, and a removal makes room.
    const QJsonArray stored = client.get(kList, alice).array();
    const QString first = QStringLiteral("apps/fa/tavlo-v4/tasks/%1.json")
                              .arg(stored.first().toObject().value(QStringLiteral("id")).toInt());
    QCOMPARE(client.putJson(first, {{QStringLiteral("title"), QStringLiteral("edited")}}, alice).status, 200);
    QCOMPARE(client.postJson(kList, {{QStringLiteral("title"), QStringLiteral("bob's")}}, bob).status, 201);
    // Four remain after this, so the next create is the fifth and fits.
    QCOMPARE(client.send("DELETE", first, {}, {}, alice).status, 204);
    QCOMPARE(client.postJson(kList, {{QStringLiteral("title"), QStringLiteral("room")}}, alice).status, 201);
}

void TestServiceQuota::sizeOfReminders()
{
    ServiceProcess service;
    QVERIFY(service.start({QStringLiteral("--max-reminder-bytes"), QStringLiteral("100")}));
    QVERIFY(service.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    ServiceClient client(service.baseUrl());
    const QByteArray token = client.signIn(QStringLiteral("alice"), QStringLiteral("alice-pw"));

    // Counted in UTF-8 bytes: 30 Persian letters are 60 bytes.
    const QString persian = QString(30, QChar(0x0628));
    QCOMPARE(client.postJson(kList, {{QStringLiteral("title"), persian}}, token).status, 201);
    // The limit is on the account's total, not on a single reminder: 60 + 60 = 120 is over 100,
    // though either title alone would fit.
    const HttpReply second = client.postJson(kList, {{QStringLiteral("title"), persian}}, token);
    QCOMPARE(second.status, 413);
    QCOMPARE(second.object().value(QStringLiteral("error")).toString(), QStringLiteral("payload_too_large"));
    // The description counts too: 1 + 39 = 40 bytes bring the total to exactly 100, which is still
    // allowed.
    const HttpReply small = client.postJson(kList,
                                            {{QStringLiteral("title"), QStringLiteral("t")},
                                             {QStringLiteral("description"), QString(39, QLatin1Char('d'))}},
                                            token);
    QCOMPARE(small.status, 201);
    QCOMPARE(client.get(kList, token).header("X-Pagination-Total-Count"), QByteArray("2"));

    // Growing an edit past the limit is refused and leaves the record as it was; shrinking is not.
    const QString path = QStringLiteral("apps/fa/tavlo-v4/tasks/%1.json")
                             .arg(small.object().value(QStringLiteral("id")).toInt());
    // One byte more than before: 60 + 2 + 39 = 101.
    QCOMPARE(client
                 .putJson(path,
                          {{QStringLiteral("title"), QStringLiteral("tt")},
                           {QStringLiteral("description"), QString(39, QLatin1Char('d'))}},
                          token)
                 .status,
             413);
    // Relies on the listing putting the newer reminder first, as the Persian one was created
    // earlier.
    QCOMPARE(client.get(kList, token).array().first().toObject(), small.object());
    // The edit replaces the whole record, so the description left out here is dropped and the
    // total falls to 60 + 1 = 61. The create after it proves that: its 39 bytes reach 100 again,
    // while with the old description still counted they would make 139.
    QCOMPARE(client.putJson(path, {{QStringLiteral("title"), QStringLiteral("t")}}, token).status, 200);
    QCOMPARE(client.postJson(kList, {{QStringLiteral("title"), QString(39, QLatin1Char('x'))}}, token).status,
             201);
}

QTEST_GUILESS_MAIN(TestServiceQuota)
#include "tst_servicequota.moc"
