#include "date/cjalalidate.h"
#include "date/hijridatecalculator.h"
#include "tavlo.h"
#include "ui/general/alerts.h"
#include "ui/setup/setupwizard.h"

#include <QApplication>
#include <QFont>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>

// The one application object of the process, alive before main and until after it returns.
static tavlo::Tavlo tavloApp;

int main(int argc, char *argv[])
{
    // Both programs share one settings store through these names.
    QCoreApplication::setOrganizationName(QStringLiteral("Oakline"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(TAVLO_ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(QStringLiteral("Tavlo"));
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    QApplication app(argc, argv);

    QFont font;
    font.setFamily(QStringLiteral("Vazirmatn"));
    QApplication::setFont(font);

    QQmlApplicationEngine engine;

    tavloApp.initObjects();

    QQmlContext *context = engine.rootContext();
    context->setContextProperty(QStringLiteral("tavlo"), &tavloApp);
    context->setContextProperty(QStringLiteral("jalaliDate"), tavloApp.getJalaliDate());
    context->setContextProperty(QStringLiteral("alerts"), tavloApp.getAlerts());
    context->setContextProperty(QStringLiteral("setup"), tavloApp.getSetupWizard());
    context->setContextProperty(QStringLiteral("hijriDate"), tavloApp.getHijriDateCalculator());

    engine.load(QUrl(QStringLiteral("qrc:/qml/main.qml")));

    return QApplication::exec();
}
