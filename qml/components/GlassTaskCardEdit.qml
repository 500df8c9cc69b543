import QtQuick 2.15
import Tavlo.Calendar 1.0
import "../Main.js" as Main

// The edit card: the reminder form filled with one reminder.
TaskCardForm {
    id: glassTaskCardEdit

    property int modelId: -1
    property string title: ""
    property string description: ""
    property var triggerDate: null
    property var triggerTime: null
    property var createdAt: null
    property var updatedAt: null

    submitText: qsTr("ثبت تغییرات")

    function placeTextFieldValues() {
        textTitle.text = title
        textDescription.text = description
        textTriggerDate.text = (triggerDate !== null && triggerDate !== undefined)
                ? Digits.toPersian(jalaliDate.unixTimestampToJalali(triggerDate)) : ""
        textTriggerTime.text = triggerTime ? Digits.toPersian(String(triggerTime)) : ""
    }

    onSubmitted: Main.editTask(modelId, title, description, date, time)

    Connections {
        target: todayTasks
        function onEditTaskResult(id, result) {
            closeOverlay()
            msg.close()
            if (result !== true)
                Main.showMessage("ویرایش موفقیت آمیز نبود")
        }
    }
}
