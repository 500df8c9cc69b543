import QtQuick 2.15
import "../Main.js" as Main

// The occasions follow each successful sign-in; todayEvents itself moves on at midnight.
TodayHolidaysForm {
    Connections {
        target: oauth2
        function onLoginResult(result, strMessage) {
            if (result === true)
                todayEvents.reload()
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
