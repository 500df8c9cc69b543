import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import "../Main.js" as Main

// The user's age in eight units as the profile counts them, refreshed once a second while shown.
Item {
    id: birthTimes

    // Counting only makes sense while somebody can see the counters.
    readonly property bool countersShown: userDetails.showBirthVariants && birthTimes.visible
                                          && Window.visibility !== Window.Hidden
                                          && Window.visibility !== Window.Minimized

    Timer {
        id: timerAge
        objectName: "timerAge"
        interval: 1000
        running: birthTimes.countersShown
        repeat: birthTimes.countersShown
        // Counted at once when shown, not a second later from zero.
        triggeredOnStart: true
        onTriggered: userDetails.updateAge()
    }

    ColumnLayout {
        width: birthTimes.width
        anchors.verticalCenter: parent.verticalCenter
        visible: userDetails.showBirthVariants

        Text {
            id: birthInSecond
            objectName: "birthInSecond"
            font.pointSize: Main.basePt()
            Layout.alignment: Qt.AlignHCenter
            color: Main.textColor
            text: "سن شما به ثانیه: " + Main.englishNumberToPersian(userDetails.birthdayInSeconds) + " ثانیه"
        }
        Text {
            id: birthInMinute
            objectName: "birthInMinute"
            font.pointSize: Main.basePt()
            Layout.alignment: Qt.AlignHCenter
            color: Main.textColor
            text: "سن شما به دقیقه: " + Main.englishNumberToPersian(userDetails.birthdayInMinutes) + " دقیقه"
        }
        Text {
            id: birthInHour
            objectName: "birthInHour"
            font.pointSize: Main.basePt()
            Layout.alignment: Qt.AlignHCenter
            color: Main.textColor
            text: "سن شما به ساعت: " + Main.englishNumberToPersian(userDetails.birthdayInHours) + " ساعت"
        }
        Text {
            id: birthInDay
            objectName: "birthInDay"
            font.pointSize: Main.basePt()
            Layout.alignment: Qt.AlignHCenter
            color: Main.textColor
            text: "سن شما به روز: " + Main.englishNumberToPersian(userDetails.birthdayInDays) + " روز"
        }
        Text {
            id: birthInWeek
            objectName: "birthInWeek"
            font.pointSize: Main.basePt()
            Layout.alignment: Qt.AlignHCenter
            color: Main.textColor
            text: "سن شما به هفته: " + Main.englishNumberToPersian(userDetails.birthdayInWeeks) + " هفته"
        }
        Text {
            id: birthInMonth
            objectName: "birthInMonth"
            font.pointSize: Main.basePt()
            Layout.alignment: Qt.AlignHCenter
            color: Main.textColor
            text: "سن شما به ماه: " + Main.englishNumberToPersian(userDetails.birthdayInMonths) + " ماه"
        }
        Text {
            id: birthInSeason
            objectName: "birthInSeason"
            font.pointSize: Main.basePt()
            Layout.alignment: Qt.AlignHCenter
            color: Main.textColor
            text: "سن شما به فصل: " + Main.englishNumberToPersian(userDetails.birthdayInSeasons) + " فصل"
        }
        Text {
            id: birthInYear
            objectName: "birthInYear"
            font.pointSize: Main.basePt()
            Layout.alignment: Qt.AlignHCenter
            color: Main.textColor
            text: "سن شما به سال: " + Main.englishNumberToPersian(userDetails.birthdayInYears) + " سال"
        }
    }
}
