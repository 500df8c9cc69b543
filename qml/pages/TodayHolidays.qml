import QtQuick 2.15
import "../Main.js" as Main

// Today's occasions; the window reloads them at each sign-in, todayEvents itself moves on at
// midnight.
TodayHolidaysForm {
    flickableTodayHolidays.rebound: Transition {
        NumberAnimation {
            properties: "x,y"
            duration: Main.pageDuration
            easing.type: Main.pageEasingType
        }
    }
}
