import QtQuick 2.15
import "../Main.js" as Main

// The new-reminder card. Its fields keep what was typed, also after a successful create.
TaskCardForm {
    submitText: qsTr("ایجاد نوت")

    onSubmitted: Main.createTask(title, description, date, time)

    Connections {
        target: todayTasks
        function onCreateTaskResult(result) {
            closeOverlay()
            msg.close()
            if (result !== true)
                Main.showMessage("ایجاد نوت موفقیت آمیز نبود")
        }
    }
}
