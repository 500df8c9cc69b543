#include "windowfixture.h"

#include "contrastcheck.h"
#include "date/cjalalidate.h"
#include "date/events/todayevents.h"
#include "date/hijridatecalculator.h"
#include "settings/settingsmanager.h"
#include "support/serviceprocess.h"
#include "tavlo.h"
#include "ui/general/alerts.h"
#include "ui/home/userdetails.h"
#include "ui/setup/setupwizard.h"
#include "ui/tasks/todaytasks.h"
#include "web/auth/oauth2.h"
#include "web/update/updatemanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlError>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <functional>

namespace tavlo::test {

namespace {

QTemporaryDir &settingsDir()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

WindowFixture::WindowFixture(QObject *parent)
    : QObject(parent)
{
}

WindowFixture::~WindowFixture()
{
    if (m_window)
        m_window->hide();
    m_engine.reset();
    m_app.reset();
}

void WindowFixture::isolateSettings()
{
    // QSettings and the window geometry follow XDG_CONFIG_HOME; each test process gets its own.
    qputenv("XDG_CONFIG_HOME", QDir(settingsDir().path()).filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", QDir(settingsDir().path()).filePath("data").toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Oakline"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(TAVLO_ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(QStringLiteral("Tavlo"));
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

bool WindowFixture::startService()
{
    m_service = std::make_unique<ServiceProcess>();
    if (!m_service->start())
        return false;
    qputenv("TAVLO_SERVICE_URL", m_service->baseUrl().toUtf8());
    return true;
}

ServiceProcess *WindowFixture::service() const
{
    return m_service.get();
}

bool WindowFixture::signInBefore(const QString &user, const QString &password,
                                 const QString &settingsDocument)
{
    tavlo::Tavlo app;
    app.initObjects();
    QSignalSpy results(app.getOAuth2(), &tavlo::web::auth::OAuth2::loginResult);
    app.getOAuth2()->login(user, password);
    if (!results.wait(10000) || !results.first().first().toBool())
        return false;
    QSignalSpy saved(app.getSettingsManager(), &tavlo::settings::SettingsManager::onlineSettingsUpdated);
    app.getSettingsManager()->setOnlineValue(settingsDocument);
    return saved.wait(10000) && saved.first().first().toBool();
}

bool WindowFixture::load()
{
    QFont font;
    font.setFamily(QStringLiteral("Vazirmatn"));
    QGuiApplication::setFont(font);

    m_app = std::make_unique<tavlo::Tavlo>();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &list) {
        for (const QQmlError &error : list)
            m_warnings << error.toString();
    });
    m_app->initObjects();

    m_app->setContextProperties(m_engine->rootContext());

    m_engine->load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    if (m_engine->rootObjects().isEmpty())
        return false;
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    return m_window && QTest::qWaitForWindowExposed(m_window.data()) &&
           QTest::qWaitFor([this] { return m_window && m_window->property("started").toBool(); });
}

QQuickWindow *WindowFixture::window() const
{
    return m_window;
}

tavlo::Tavlo *WindowFixture::app() const
{
    return m_app.get();
}

QQmlApplicationEngine *WindowFixture::engine() const
{
    return m_engine.get();
}

QObject *WindowFixture::find(const QString &objectName) const
{
    if (!m_window)
        return nullptr;
    if (m_window->objectName() == objectName)
        return m_window;
    return m_window->findChild<QObject *>(objectName);
}

namespace {

// View delegates are not QObject children of the view; walk the item tree for them.
QQuickItem *findVisual(QQuickItem *root, const QString &objectName)
{
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findVisual(child, objectName))
            return found;
    }
    return nullptr;
}

} // namespace

QQuickItem *WindowFixture::item(const QString &objectName) const
{
    if (auto *found = qobject_cast<QQuickItem *>(find(objectName)))
        return found;
    return m_window ? findVisual(m_window->contentItem(), objectName) : nullptr;
}

bool WindowFixture::shown(const QString &objectName) const
{
    const QQuickItem *found = item(objectName);
    return found && found->isVisible();
}

QStringList WindowFixture::warnings() const
{
    return m_warnings;
}

void WindowFixture::clearWarnings()
{
    m_warnings.clear();
}

bool WindowFixture::click(const QString &objectName)
{
    return click(item(objectName));
}

bool WindowFixture::click(QQuickItem *target)
{
    if (!target || !target->isVisible() || !target->isEnabled())
        return false;
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window.data(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

bool WindowFixture::typeInto(const QString &objectName, const QString &text)
{
    QQuickItem *field = item(objectName);
    if (!field)
        return false;
    // Another program's window on the same display may hold the keyboard; take it back.
    if (!m_window->isActive()) {
        m_window->requestActivate();
        if (!QTest::qWaitForWindowActive(m_window.data()))
            return false;
    }
    field->forceActiveFocus();
    if (!field->hasActiveFocus())
        return false;
    QMetaObject::invokeMethod(field, "selectAll");
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, m_window.data(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    return true;
}

QImage WindowFixture::screenshot(const QString &name)
{
    QImage image = m_window->grabWindow();
    QString dir = qEnvironmentVariable("TAVLO_TEST_ARTIFACTS");
    if (dir.isEmpty())
        dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("test-artifacts"));
    QDir().mkpath(dir);
    image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    return image;
}

QStringList WindowFixture::cutTexts() const
{
    QStringList cut;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item->isVisible() || item->opacity() < 0.5)
            return;
        if (item->inherits("QQuickText") && item->property("truncated").toBool())
            cut << QStringLiteral("%1 «%2»").arg(item->objectName().isEmpty()
                                                     ? QString::fromLatin1(item->metaObject()->className())
                                                     : item->objectName(),
                                                 item->property("text").toString().left(40));
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    if (m_window)
        walk(m_window->contentItem());
    return cut;
}

QStringList WindowFixture::unreadableTexts(const QImage &image)
{
    auto *toolBar = qobject_cast<QQuickItem *>(find("toolBar"));
    return ContrastCheck::lowContrastTexts(m_window, image, 4.5, toolBar) + cutTexts();
}

int WindowFixture::distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); y += 2) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); x += 2)
            colours.insert(line[x]);
    }
    return colours.size();
}

} // namespace tavlo::test
