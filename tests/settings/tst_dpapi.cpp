// The Windows data protection layer, run on Linux against a stand-in for the Windows calls and
// under AddressSanitizer (see CMakeLists.txt).
#include "settings/dpapi.h"

#include <QtTest>

namespace dpapi = tavlo::settings::dpapi;

class TestDpapi : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void foreignBlobIsRefused();
};

void TestDpapi::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("token") << QByteArray("eyJhbGciOi.access-token");
    // Null and empty byte arrays compare equal, so this row asks only that an empty secret
    // survives both calls.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("persian") << QStringLiteral("رمز").toUtf8();
}

void TestDpapi::roundTrip()
{
    QFETCH(QByteArray, plain);
    std::string blob;
    QVERIFY(dpapi::protect(plain.toStdString(), blob));
    // For the empty row the search would be for a lone "|", which says nothing about a leak, so
    // that row is let through.
    QVERIFY(blob.find(plain.toStdString() + "|") == std::string::npos || plain.isEmpty());
    std::string back;
    QVERIFY(dpapi::unprotect(blob, back));
    QCOMPARE(QByteArray::fromStdString(back), plain);
}

void TestDpapi::foreignBlobIsRefused()
{
    std::string plain = "untouched";
    QVERIFY(!dpapi::unprotect("other program|nekot", plain));
    // The refused call must leave its output argument alone, which is why it starts with a
    // recognisable text.
    QCOMPARE(plain, std::string("untouched"));
}

QTEST_APPLESS_MAIN(TestDpapi)
#include "tst_dpapi.moc"
