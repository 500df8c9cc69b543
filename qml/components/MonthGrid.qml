import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import Tavlo.Calendar 1.0
import "../Main.js" as Main

// A Jalali month as seven columns, Saturday at the reading start. Draws a MonthModel; every
// decision (the days, their flags, the selection and where keys move it) is the model's.
FocusScope {
    id: monthGrid

    property MonthModel model
    // A small grid (the date picker) leaves out the Gregorian and Hijri numbers.
    property bool compact: false
    signal dayActivated(int index)

    readonly property real cellWidth: width / 7
    readonly property real cellHeight: (height - weekdayRow.height) / 6
    readonly property real fontScale: Math.max(1, Math.min(width / 490, height / 400))

    activeFocusOnTab: true
    Accessible.role: Accessible.Table
    Accessible.name: model ? model.title : ""

    // The grid reads right to left: the left arrow moves on to the next day.
    Keys.onLeftPressed: model.moveSelection(1)
    Keys.onRightPressed: model.moveSelection(-1)
    Keys.onUpPressed: model.moveSelection(-7)
    Keys.onDownPressed: model.moveSelection(7)
    Keys.onPressed: {
        if (event.key === Qt.Key_PageUp) {
            model.moveMonths(-1)
            event.accepted = true
        } else if (event.key === Qt.Key_PageDown) {
            model.moveMonths(1)
            event.accepted = true
        } else if (event.key === Qt.Key_Home) {
            model.showToday()
            event.accepted = true
        }
    }
    Keys.onReturnPressed: dayActivated(model.selectedIndex)
    Keys.onEnterPressed: dayActivated(model.selectedIndex)

    Row {
        id: weekdayRow
        width: parent.width
        height: Math.round(22 * monthGrid.fontScale)
        Repeater {
            model: monthGrid.model ? monthGrid.model.weekdayNames : []
            Text {
                width: monthGrid.cellWidth
                height: weekdayRow.height
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: Math.round((monthGrid.compact ? 11 : 13) * monthGrid.fontScale)
                font.bold: true
                color: index === 6 ? Main.holidayColor : Main.textColor
                text: monthGrid.compact ? modelData.charAt(0) : modelData
            }
        }
    }

    Grid {
        id: grid
        objectName: "monthCells"
        anchors.top: weekdayRow.bottom
        width: parent.width
        columns: 7

        Repeater {
            model: monthGrid.model
            delegate: Item {
                id: dayCell
                objectName: "day" + index
                width: monthGrid.cellWidth
                height: monthGrid.cellHeight

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: 6
                    color: model.isSelected ? Main.selectionColor
                                            : mouseArea.containsMouse ? "#eef7f6" : "transparent"
                    border.width: model.isToday ? 2 : 0
                    border.color: Main.accentColor
                }
                Text {
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: monthGrid.compact ? 0 : -parent.height * 0.08
                    // Days of the neighbouring months: smaller and grey, still readable.
                    font.pixelSize: Math.round((monthGrid.compact ? 13 : 20) * monthGrid.fontScale
                                               * (model.inMonth ? 1 : 0.75))
                    font.bold: model.isToday
                    color: model.isSelected ? "white"
                                            : model.isHoliday ? Main.holidayColor
                                                              : model.inMonth ? Main.textColor : Main.mutedColor
                    // Plain: a day number never needs the rich-text check on each flip.
                    textFormat: Text.PlainText
                    text: model.jalaliText
                }
                Text {
                    visible: !monthGrid.compact
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    anchors.margins: 5
                    font.pixelSize: Math.round(10 * monthGrid.fontScale)
                    color: model.isSelected ? "white" : Main.mutedColor
                    textFormat: Text.PlainText
                    text: model.hijriText
                }
                Text {
                    visible: !monthGrid.compact
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 5
                    font.pixelSize: Math.round(10 * monthGrid.fontScale)
                    color: model.isSelected ? "white" : Main.mutedColor
                    textFormat: Text.PlainText
                    text: model.gregorianText
                }
                Rectangle {
                    visible: model.hasReminders
                    width: 6
                    height: 6
                    radius: 3
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    anchors.topMargin: 5
                    color: model.isSelected ? "white" : Main.accentColor
                }
                MouseArea {
                    id: mouseArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        monthGrid.forceActiveFocus()
                        monthGrid.model.select(index)
                        monthGrid.dayActivated(index)
                    }
                }
            }
        }
    }
}
