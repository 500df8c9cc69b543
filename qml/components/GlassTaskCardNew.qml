import QtQuick 2.15
import "../Main.js" as Main

// The new-reminder card. It is emptied when opened and after a successful create; a failed
// create keeps what was typed for another try.
TaskCardForm {
    submitText: qsTr("ایجاد نوت")

    onSubmitted: Main.createTask(title, description, date, time)

    Connections {
        target: todayTasks
        function onCreateTaskResult(result) {
            closeOverlay()
            msg.close()
            if (result === true)
                reset("")
            if (result !== true)
                Main.showMessage("ایجاد نوت موفقیت آمیز نبود")
        }
    }
}
