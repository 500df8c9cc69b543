import QtQuick 2.15
import QtQuick.Controls 2.15

ApplicationWindow {
    id: mainWindow
    title: qsTr("نرم افزار تقویم شمسی تاولو")
    width: 850
    height: 620
    minimumWidth: 600
    minimumHeight: 480
    visible: true

    function persianDigits(text) {
        return String(text).replace(/[0-9]/g, function (d) {
            return String.fromCharCode(0x06F0 + Number(d))
        })
    }

    Column {
        anchors.centerIn: parent
        spacing: 12
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            font.pixelSize: 40
            text: jalaliDate.getCurrentJalaliDayName()
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            font.pixelSize: 32
            text: mainWindow.persianDigits(jalaliDate.getCurrentJalaliDate())
        }
    }
}
