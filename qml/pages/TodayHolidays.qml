import QtQuick 2.15
import "../Main.js" as Main

TodayHolidaysForm {
    id: todayHolidaysPage

    // Set by the first successful sign-in; a new day then brings the new day's occasions.
    property bool signedIn: false
    property string shownDay: jalaliDate.getCurrentJalaliDate()

    Connections {
        target: oauth2
        function onLoginResult(result, strMessage) {
            if (result === true) {
                todayHolidaysPage.signedIn = true
                todayHolidaysPage.shownDay = jalaliDate.getCurrentJalaliDate()
                todayEvents.reload()
            }
        }
    }

    Timer {
        id: timerDayChange
        interval: 30000
        running: todayHolidaysPage.signedIn
        repeat: true
        onTriggered: {
            var today = jalaliDate.getCurrentJalaliDate()
            if (today !== todayHolidaysPage.shownDay) {
                todayHolidaysPage.shownDay = today
                todayEvents.reload()
            }
        }
    }

    flickableTodayHolidays.rebound: Transition {
        NumberAnimation {
            properties: "x,y"
            duration: Main.pageDuration
            easing.type: Main.pageEasingType
        }
    }
}
