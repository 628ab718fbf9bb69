#include "settings/CommaText.h"
#include <QtTest>
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void smoke() { QCOMPARE(joinCommaText({"a", "b c"}), QByteArray("a,\"b c\"")); }
};
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
