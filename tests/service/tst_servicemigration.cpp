// Databases written by earlier versions are migrated in place; newer ones are refused.
#include "serviceclient.h"
#include "support/serviceprocess.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace tavlo::test;

namespace {

// The first released schema, as such databases exist on disk.
const char *const kVersion1[] = {
    "CREATE TABLE schema_version (version INTEGER NOT NULL)",
    "INSERT INTO schema_version (version) VALUES (1)",
    "CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,"
    " password_hash TEXT NOT NULL, created_at INTEGER NOT NULL)",
    "CREATE TABLE access_tokens (hash BLOB PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id)"
    " ON DELETE CASCADE, expires_at INTEGER NOT NULL)",
    "CREATE INDEX access_tokens_account ON access_tokens(account_id)",
    "CREATE TABLE refresh_tokens (hash BLOB PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id)"
    " ON DELETE CASCADE, expires_at INTEGER NOT NULL)",
    "CREATE INDEX refresh_tokens_account ON refresh_tokens(account_id)",
    "CREATE TABLE settings (account_id INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,"
    " document BLOB NOT NULL, updated_at INTEGER NOT NULL)",
    "CREATE TABLE reminders (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL REFERENCES"
    " accounts(id) ON DELETE CASCADE, title TEXT NOT NULL, description TEXT, trigger_date INTEGER,"
    " trigger_time TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)",
    "CREATE INDEX reminders_account_newest ON reminders(account_id, created_at DESC, id DESC)",
    "INSERT INTO accounts (name, password_hash, created_at) VALUES ('alice', 'not a hash yet', 1)",
};

bool runSql(const QString &path, const QStringList &statements, QVariant *result = nullptr)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            if (!ok || !query.exec(statement)) {
                qWarning() << statement << query.lastError().text();
                ok = false;
                break;
            }
            if (result && query.next())
                *result = query.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return ok;
}

} // namespace

class TestServiceMigration : public QObject
{
    Q_OBJECT

private slots:
    void upgradesVersionOne();
    void refusesNewerSchema();
};

void TestServiceMigration::upgradesVersionOne()
{
    ServiceProcess service;
    QStringList fixture;
    for (const char *statement : kVersion1)
        fixture << QString::fromLatin1(statement);
    for (int i = 1; i <= 14; ++i)
        fixture << QStringLiteral("INSERT INTO reminders (account_id, title, created_at, updated_at) "
                                  "VALUES (1, 'old %1', %1, %1)")
                       .arg(i);
    QVERIFY(runSql(service.databasePath(), fixture));

    QCOMPARE(service.runCommand({QStringLiteral("user"), QStringLiteral("passwd"), QStringLiteral("alice")},
                                "alice-pw\n"),
             0);
    QVariant version;
    QVERIFY(runSql(service.databasePath(), {QStringLiteral("SELECT version FROM schema_version")}, &version));
    QCOMPARE(version.toInt(), 2);

    QVERIFY(service.start());
    ServiceClient client(service.baseUrl());
    const QByteArray token = client.signIn(QStringLiteral("alice"), QStringLiteral("alice-pw"));
    QVERIFY(!token.isEmpty());
    const QString list = QStringLiteral("apps/fa/tavlo-v4/tasks.json?page=2");
    HttpReply page = client.get(list, token);
    QCOMPARE(page.header("X-Pagination-Total-Count"), QByteArray("14"));
    QCOMPARE(page.header("X-Pagination-Page-Count"), QByteArray("2"));
    QCOMPARE(page.array().size(), 2);
    QCOMPARE(page.array().last().toObject().value(QStringLiteral("title")).toString(),
             QStringLiteral("old 1"));

    // The counts stay right after the upgrade.
    QCOMPARE(client
                 .postJson(QStringLiteral("apps/fa/tavlo-v4/tasks.json"),
                           {{QStringLiteral("title"), QStringLiteral("new")}}, token)
                 .status,
             201);
    QCOMPARE(client.send("DELETE", QStringLiteral("apps/fa/tavlo-v4/tasks/1.json"), {}, {}, token).status,
             204);
    QCOMPARE(client.send("DELETE", QStringLiteral("apps/fa/tavlo-v4/tasks/2.json"), {}, {}, token).status,
             204);
    page = client.get(list, token);
    QCOMPARE(page.header("X-Pagination-Total-Count"), QByteArray("13"));
    QCOMPARE(page.array().size(), 1);
}

void TestServiceMigration::refusesNewerSchema()
{
    ServiceProcess service;
    QVERIFY(runSql(service.databasePath(),
                   {QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
                    QStringLiteral("INSERT INTO schema_version (version) VALUES (99)")}));
    QVERIFY(!service.start());
    QCOMPARE(service.runCommand({QStringLiteral("user"), QStringLiteral("list")}), 1);
    QVariant version;
    QVERIFY(runSql(service.databasePath(), {QStringLiteral("SELECT version FROM schema_version")}, &version));
    QCOMPARE(version.toInt(), 99);
}

QTEST_GUILESS_MAIN(TestServiceMigration)
#include "tst_servicemigration.moc"
