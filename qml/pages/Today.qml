import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Main.js" as Main

// Today's date in three calendars and how much of the year, the month and the day has passed.
Item {
    id: itemToday

    // Lengths come from the calendar itself, so Esfand of a leap year and the 29-day months
    // fill their bars exactly.
    property int yearLength: 365
    property int monthLength: 31
    property int dayInYear: 0
    property int dayInMonth: 1
    property int millisecondOfDay: 0

    function daysBetween(y1, m1, y2, m2) {
        var seconds = jalaliDate.jalaliToUnixTimestamp(y2, m2, 1)
                      - jalaliDate.jalaliToUnixTimestamp(y1, m1, 1)
        // Rounding absorbs a daylight-saving hour between the two midnights.
        return Math.round(seconds / 86400)
    }

    function refresh() {
        var year = parseInt(jalaliDate.getCurrentJalaliYear(), 10)
        var month = parseInt(jalaliDate.getCurrentJalaliMonth(), 10)
        yearLength = daysBetween(year, 1, year + 1, 1)
        monthLength = month === 12 ? daysBetween(year, 12, year + 1, 1)
                                   : daysBetween(year, month, year, month + 1)
        dayInYear = jalaliDate.getCurrentJalaliDayInYear()
        dayInMonth = parseInt(jalaliDate.getCurrentJalaliDayInMonth(), 10)
        millisecondOfDay = jalaliDate.getCurrentMillisecondOfDay()
    }

    Component.onCompleted: refresh()

    Timer {
        id: timerRefresh
        objectName: "timerRefresh"
        interval: 30000
        running: true
        repeat: true
        onTriggered: itemToday.refresh()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 2

        Text {
            objectName: "textPersianDate"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            color: Main.textColor
            text: todayEvents.persianDate
        }
        Text {
            objectName: "textIslamicDate"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            color: Main.textColor
            text: todayEvents.islamicDate
        }
        Text {
            objectName: "textGregorianDate"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            color: Main.textColor
            text: todayEvents.gregorianDate
        }
        Text {
            objectName: "textTodayOccasion"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: Main.textColor
            visible: text !== ""
            text: todayEvents.events.length > 0 ? todayEvents.events[0] : ""
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            color: Main.textColor
            text: qsTr("زمان سپری شده از امسال")
        }
        ProgressBar {
            id: progYear
            objectName: "progYear"
            Layout.fillWidth: true
            from: 0
            to: itemToday.yearLength
            value: itemToday.dayInYear + itemToday.millisecondOfDay / 86400000
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            color: Main.textColor
            text: qsTr("زمان سپری شده از این ماه")
        }
        ProgressBar {
            id: progMonth
            objectName: "progMonth"
            Layout.fillWidth: true
            from: 0
            to: itemToday.monthLength
            value: itemToday.dayInMonth - 1 + itemToday.millisecondOfDay / 86400000
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            color: Main.textColor
            text: qsTr("زمان سپری شده از امروز")
        }
        ProgressBar {
            id: progDay
            objectName: "progDay"
            Layout.fillWidth: true
            from: 0
            to: 86400000
            value: itemToday.millisecondOfDay
        }
    }
}
