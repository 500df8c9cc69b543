import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Window 2.15
import QtGraphicalEffects 1.15
import Qt.labs.settings 1.1
import "Main.js" as Main
import "pages"
import "pages/setup"
import "components"

ApplicationWindow {
    id: mainWindow
    title: qsTr("نرم افزار تقویم شمسی تاولو")
    width: 850
    height: 620
    minimumWidth: 600
    minimumHeight: 480
    visible: true
    Material.accent: Main.accentColor
    Material.primary: Main.accentColor

    // The sign-in progress notice is up before the start sequence can answer; calling start()
    // here, after it, keeps that order whatever order the completion handlers run in.
    Component.onCompleted: {
        Main.showGlassProgressMessage()
        tavlo.start()
    }

    // The second and third pictures are first seen at the first page change, seconds later at
    // the earliest: they are decoded once the window is up, not before its first frame.
    property bool laterBackgrounds: false
    // The start could not reach the service; the banner offers to try again.
    property bool serviceUnreachable: false
    property bool retrying: false
    Connections {
        target: mainWindow.laterBackgrounds ? null : mainWindow
        function onFrameSwapped() {
            mainWindow.laterBackgrounds = true
        }
    }

    FontLoader {
        id: appFont
        objectName: "appFont"
        source: "qrc:/fonts/Vazirmatn-Regular.ttf"
    }
    FontLoader {
        id: appFontBold
        source: "qrc:/fonts/Vazirmatn-Bold.ttf"
    }

    Connections {
        target: setup
        function onInitSetupWizard() {
            Main.toggleFlipToSetupWizard()
        }
    }

    Connections {
        target: oauth2
        function onShowLoginBox(result) {
            mainWindow.serviceUnreachable = false
            if (result === true) {
                glassProgressMessage.close()
                Main.showLoginPopup()
            } else {
                loginGlassMessage.close()
                glassProgressMessage.close()
            }
        }
        function onLoginResult(result, strMessage) {
            if (result === true)
                tavlo.startTrayApp()
        }
    }

    Connections {
        target: alerts
        function onShowError(strMessage) {
            glassMessage.close()
            glassMessage.offerRetry = false
            Main.showMessage(strMessage)
        }
    }

    // The start could not sign in: the progress notice gives way to the error and a retry.
    Connections {
        target: tavlo
        function onStartFailed(strMessage) {
            // Calm, not modal: the calendar works without the service.
            glassProgressMessage.close()
            mainWindow.serviceUnreachable = true
            mainWindow.retrying = false
        }
    }

    Connections {
        target: updater
        function onUpdateAvailable() {
            Main.showToast("نسخه\u200cی جدید تقویم شمسی تاولو موجود است، لطفاً نسخه\u200cی جدید را از وب\u200cسایت اوکلاین دانلود کنید", 30000)
        }
    }

    // The window reads right to left: the toolbar starts at the right with the home button.
    header: ToolBar {
        objectName: "toolBar"
        Material.foreground: "white"
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true

        Row {
            anchors.fill: parent

            ToolBarButton {
                id: toolBtnHome
                objectName: "toolBtnHome"
                text: qsTr("صفحه\u200cی اصلی")
                onClicked: Main.changePage(home)
            }
            ToolBarButton {
                id: toolBtnCalendar
                objectName: "toolBtnCalendar"
                text: qsTr("تقویم")
                onClicked: Main.changePage(calendarPage)
            }
            ToolBarButton {
                id: toolBtnTodayHolidays
                objectName: "toolBtnTodayHolidays"
                text: qsTr("مناسبت\u200cهای امروز")
                onClicked: Main.changePage(todayHolidays)
            }
            ToolBarButton {
                id: toolBtnTodayTasks
                objectName: "toolBtnTodayTasks"
                text: qsTr("یادآوری\u200cهای من")
                onClicked: Main.changePage(todayTasksPage)
            }
            ToolBarButton {
                id: toolBtnSettings
                objectName: "toolBtnSettings"
                text: qsTr("تنظیمات")
                onClicked: Main.changePage(settingsPage)
            }
            ToolBarButton {
                id: toolBtnAbout
                objectName: "toolBtnAbout"
                text: qsTr("درباره")
                onClicked: Main.changePage(about)
            }
            ToolBarButton {
                id: toolBtnLogout
                objectName: "toolBtnLogout"
                text: qsTr("خروج از حساب کاربری")
                onClicked: {
                    oauth2.logout()
                    // The stored list belongs to the account that leaves.
                    todayTasksPage.clearCache()
                    Qt.quit()
                }
            }
        }
    }

    // Everything below is mirrored for right-to-left reading: in anchors, margins, layouts and
    // explicit text alignments, "left" means the reading start, which is the right edge.
    Item {
        id: windowContent
        anchors.fill: parent
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true

        Flipable {
            id: flipableMainWindow
            objectName: "flipableMainWindow"
            width: mainWindow.width
            height: parent.height

            property bool flipped: false
            readonly property bool flipping: flipTransition.running

            front: mainContent
            back: setupWizard

            transform: Rotation {
                id: rotation
                origin.x: flipableMainWindow.width / 2
                origin.y: flipableMainWindow.height / 2
                axis.x: 1
                axis.y: 0
                axis.z: 0
                angle: 0
            }

            states: State {
                name: "back"
                when: flipableMainWindow.flipped
                PropertyChanges {
                    target: rotation
                    angle: 180
                }
            }

            transitions: Transition {
                id: flipTransition
                NumberAnimation {
                    target: rotation
                    property: "angle"
                    duration: Main.flipDuration
                    easing.type: Main.flipEasingType
                }
            }

            SetupWizard {
                id: setupWizard
                objectName: "setupWizard"
                width: flipableMainWindow.width
                height: flipableMainWindow.height
            }

            Item {
                id: mainContent
                objectName: "mainContent"
                width: flipableMainWindow.width
                height: flipableMainWindow.height

                Image {
                    id: imgBackground
                    objectName: "imgBackground"
                    anchors.fill: parent
                    source: "qrc:/images/background.png"
                    fillMode: Image.PreserveAspectCrop
                    // Decoded off the first frame's path: the window shows at once, the picture
                    // a moment later.
                    asynchronous: true
                    opacity: 1
                    Behavior on opacity {
                        NumberAnimation {
                            duration: Main.bgDuration
                            easing.type: Main.bgEasingType
                        }
                    }
                }
                Image {
                    id: imgBackground2
                    objectName: "imgBackground2"
                    anchors.fill: imgBackground
                    source: mainWindow.laterBackgrounds ? "qrc:/images/background2.png" : ""
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    opacity: 0
                    Behavior on opacity {
                        NumberAnimation {
                            duration: Main.bgDuration
                            easing.type: Main.bgEasingType
                        }
                    }
                }
                Image {
                    id: imgBackground3
                    objectName: "imgBackground3"
                    anchors.fill: imgBackground
                    source: mainWindow.laterBackgrounds ? "qrc:/images/background3.png" : ""
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    opacity: 0
                    Behavior on opacity {
                        NumberAnimation {
                            duration: Main.bgDuration
                            easing.type: Main.bgEasingType
                        }
                    }
                }

                StackView {
                    id: stack
                    objectName: "stack"
                    anchors.fill: parent
                    initialItem: home
                    pushEnter: stackViewTransitionEnter
                    popEnter: stackViewTransitionEnter
                    replaceEnter: stackViewTransitionEnter
                    pushExit: stackViewTransitionExit
                    popExit: stackViewTransitionExit
                    replaceExit: stackViewTransitionExit
                }

                Transition {
                    id: stackViewTransitionExit
                    ParallelAnimation {
                        PropertyAnimation {
                            property: "opacity"
                            from: 1
                            to: 0
                            duration: Main.pageDuration
                            easing.type: Main.pageEasingType
                        }
                        PropertyAnimation {
                            property: "scale"
                            from: 1
                            to: 2
                            duration: Main.pageDuration
                            easing.type: Main.pageEasingType
                        }
                    }
                }

                Transition {
                    id: stackViewTransitionEnter
                    PropertyAnimation {
                        properties: "opacity,scale"
                        from: 0
                        to: 1
                        duration: Main.pageDuration
                        easing.type: Main.pageEasingType
                    }
                }

                Home {
                    id: home
                    objectName: "home"
                }
                CalendarPage {
                    id: calendarPage
                    objectName: "calendarPage"
                    visible: false
                }
                TodayHolidays {
                    id: todayHolidays
                    objectName: "todayHolidays"
                    visible: false
                }
                TodayTasks {
                    id: todayTasksPage
                    objectName: "todayTasksPage"
                    visible: false
                }
                SettingsPage {
                    id: settingsPage
                    objectName: "settingsPage"
                    visible: false
                }
                About {
                    id: about
                    objectName: "about"
                    visible: false
                }
            }
        }

        GlassTaskRemoveQuestion {
            id: glassTaskRemoveQuestion
            objectName: "glassTaskRemoveQuestion"
            anchors.centerIn: flipableMainWindow
            width: mainContent.width
            height: mainContent.height
            opacity: 0
            z: 114
        }
        SimpleTextGlassMessage {
            id: glassMessage
            objectName: "glassMessage"
            anchors.centerIn: flipableMainWindow
            width: mainContent.width
            height: mainContent.height
            opacity: 0
            z: 114
            onRetryClicked: {
                offerRetry = false
                Main.showGlassProgressMessage()
                tavlo.retrySignIn()
            }
        }
        LoginGlassMessage {
            id: loginGlassMessage
            objectName: "loginGlassMessage"
            anchors.centerIn: flipableMainWindow
            width: mainContent.width
            height: mainContent.height
            opacity: 0
            z: 40
        }
        GlassTaskCardView {
            id: glassTaskCardView
            objectName: "glassTaskCardView"
            anchors.centerIn: flipableMainWindow
            width: mainContent.width
            height: mainContent.height
            opacity: 0
            z: 40
        }
        GlassTaskCardNew {
            id: glassTaskCardNew
            objectName: "glassTaskCardNew"
            anchors.centerIn: flipableMainWindow
            width: mainContent.width
            height: mainContent.height
            opacity: 0
            z: 40
        }
        GlassTaskCardEdit {
            id: glassTaskCardEdit
            objectName: "glassTaskCardEdit"
            anchors.centerIn: flipableMainWindow
            width: mainContent.width
            height: mainContent.height
            opacity: 0
            z: 40
        }
        GlassProgressMessage {
            id: glassProgressMessage
            objectName: "glassProgressMessage"
            anchors.centerIn: flipableMainWindow
            width: mainContent.width
            height: mainContent.height
            opacity: 0
            z: 40
        }
        // One calm line over the pages while the service can not be reached.
        Rectangle {
            id: offlineBanner
            objectName: "offlineBanner"
            // At the foot of the window, clear of the pages' own buttons at their top.
            anchors.bottom: flipableMainWindow.bottom
            anchors.horizontalCenter: flipableMainWindow.horizontalCenter
            anchors.bottomMargin: 6
            width: Math.min(flipableMainWindow.width - 20, bannerRow.implicitWidth + 24)
            height: bannerRow.implicitHeight + 8
            radius: 6
            color: "#fff8e1"
            border.color: "#f0c36d"
            visible: mainWindow.serviceUnreachable && !flipableMainWindow.flipped
            z: 30

            Row {
                id: bannerRow
                anchors.centerIn: parent
                spacing: 12
                Text {
                    objectName: "textOfflineBanner"
                    anchors.verticalCenter: parent.verticalCenter
                    color: Main.textColor
                    text: mainWindow.retrying ? qsTr("در حال اتصال به سرویس تاولو …")
                                              : qsTr("سرویس تاولو در دسترس نیست؛ تقویم و مناسبت\u200cها کار می\u200cکنند و یادآوری\u200cها از آخرین دریافت نشان داده می\u200cشوند.")
                }
                Button {
                    objectName: "buttonOfflineRetry"
                    flat: true
                    enabled: !mainWindow.retrying
                    text: qsTr("تلاش دوباره")
                    onClicked: {
                        mainWindow.retrying = true
                        tavlo.retrySignIn()
                    }
                }
            }
        }

        BlurToastMessage {
            id: blurToastMessage
            objectName: "blurToastMessage"
            anchors.fill: flipableMainWindow
        }

        FastBlur {
            id: msgBlur
            objectName: "msgBlur"
            source: flipableMainWindow
            anchors.fill: flipableMainWindow
            radius: 80
            opacity: 0
            visible: false
            Behavior on opacity {
                NumberAnimation {
                    duration: Main.msgShowDuration
                    easing.type: Main.msgEasingType
                }
            }
            onOpacityChanged: visible = opacity !== 0
        }
    }

    Settings {
        property alias x: mainWindow.x
        property alias y: mainWindow.y
        property alias width: mainWindow.width
        property alias height: mainWindow.height
    }
}
