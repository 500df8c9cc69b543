// The reference: the smallest program that shows an icon in the notification area.
#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QSystemTrayIcon icon(QIcon(QStringLiteral(":/images/icon.png")));
    icon.show();
    return app.exec();
}
