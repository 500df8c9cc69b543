import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Tavlo.Calendar 1.0
import "../Main.js" as Main

// The reminder form shared by the new-reminder and the edit card. It checks the fields and
// hands acceptable values on through submitted(); the derived card sends them.
GlassMessage {
    id: taskCardForm

    property string submitText
    property alias textTitle: textTitle
    property alias textDescription: textDescription
    property alias textTriggerDate: textTriggerDate
    property alias textTriggerTime: textTriggerTime
    property alias labelError: labelError

    // date: a Jalali date text or -1 for none; time: "HH:MM:SS" or "".
    signal submitted(string title, string description, var date, string time)

    function showOverlay() {
        mainLayout.enabled = false
        busyIndicator.running = true
        rectOverlay.opacity = 1
    }

    function closeOverlay() {
        mainLayout.enabled = true
        busyIndicator.running = false
        rectOverlay.opacity = 0
    }

    // Empties the form for a new reminder, with the date field set to a Jalali date or empty.
    function reset(jalaliDate) {
        textTitle.text = ""
        textDescription.text = ""
        textTriggerDate.text = jalaliDate ? Digits.toPersian(jalaliDate) : ""
        textTriggerTime.text = ""
        labelError.text = ""
    }

    // Any of the three digit sets is accepted; the field shows Persian digits.
    function persianInPlace(field) {
        var position = field.cursorPosition
        var persian = Digits.toPersian(field.text)
        if (persian !== field.text) {
            field.text = persian
            field.cursorPosition = position
        }
    }

    function submit() {
        var dateText = textTriggerDate.text.trim()
        var timeText = textTriggerTime.text.trim()
        var normalDate = Digits.normalizeJalaliDate(dateText)
        var normalTime = Digits.normalizeTime(timeText)
        var date = dateText === "" ? -1 : (normalDate !== "" ? normalDate : "error")
        var time = timeText === "" ? "" : (normalTime !== "" ? normalTime : "error")
        if (date === "error") {
            labelError.text = "تاریخ وارد شده اشتباه است"
            console.warn("Invalid date value.")
            return
        }
        if (time === "error") {
            labelError.text = "ساعت وارد شده اشتباه است"
            console.warn("Invalid time value.")
            return
        }
        if (textTitle.text.trim() === "") {
            labelError.text = "عنوان نمی\u200cتواند خالی باشد"
            console.warn("Task title is empty.")
            return
        }
        showOverlay()
        submitted(textTitle.text.trim(), textDescription.text.trim(), date, time)
    }

    contentHeightHint: columnFields.implicitHeight + 10 + 2 + buttonSubmit.implicitHeight + 10

    onOpacityChanged: if (opacity === 1) textTitle.forceActiveFocus()

    contentItem: Item {
        ColumnLayout {
            id: mainLayout
            anchors.fill: parent
            spacing: 0

            Flickable {
                id: flickable
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentHeight: columnFields.height + 10
                ScrollBar.vertical: ScrollBar {}

                ColumnLayout {
                    id: columnFields
                    width: flickable.width
                    spacing: 0

                    Text {
                        Layout.leftMargin: 30
                        font.italic: true
                        font.pointSize: 8
                        color: Main.mutedColor
                        text: qsTr("*فقط فیلد عنوان یادآوری اجباریست، بقیه اختیاری هستند")
                    }
                    Label {
                        Layout.topMargin: 20
                        Layout.rightMargin: 30
                        Layout.leftMargin: 30
                        color: Main.textColor
                        text: qsTr("عنوان یادآوری:")
                    }
                    TextField {
                        id: textTitle
                        placeholderTextColor: Main.mutedColor
                        objectName: "textTaskTitle"
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        Layout.rightMargin: 30
                        Layout.leftMargin: 30
                        font.pointSize: 12
                        selectByMouse: true
                        color: Main.textColor
                        placeholderText: qsTr("عنوان یادآوری را در اینجا وارد کنید")
                        Accessible.name: qsTr("عنوان یادآوری:")
                    }
                    Label {
                        Layout.topMargin: 20
                        Layout.rightMargin: 30
                        Layout.leftMargin: 30
                        color: Main.textColor
                        text: qsTr("توضیحات:")
                    }
                    TextArea {
                        id: textDescription
                        placeholderTextColor: Main.mutedColor
                        objectName: "textTaskDescription"
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        Layout.rightMargin: 30
                        Layout.leftMargin: 30
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        selectByMouse: true
                        color: Main.textColor
                        placeholderText: qsTr("توضیحات بیشتر در مورد یادآوری را در اینجا وارد کنید")
                        Accessible.name: qsTr("توضیحات:")
                        // Tab moves on to the next field instead of typing a tab.
                        KeyNavigation.priority: KeyNavigation.BeforeItem
                        KeyNavigation.tab: textTriggerDate
                    }
                    // Reading order: the date (label first), then the time.
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 20
                        Layout.rightMargin: 30
                        Layout.leftMargin: 30

                        Label {
                            color: Main.textColor
                            text: qsTr("تاریخ:")
                        }
                        TextField {
                            id: textTriggerDate
                        placeholderTextColor: Main.mutedColor
                            objectName: "textTaskDate"
                            Layout.minimumWidth: 140
                            selectByMouse: true
                            color: Main.textColor
                            placeholderText: qsTr("مثال: ۱۴۰۴/۰۱/۰۵")
                            Accessible.name: qsTr("تاریخ:")
                            inputMethodHints: Qt.ImhPreferNumbers
                            onTextEdited: taskCardForm.persianInPlace(textTriggerDate)
                        }
                        ToolButton {
                            objectName: "buttonDatePicker"
                            text: "▦"
                            Accessible.name: qsTr("انتخاب تاریخ از تقویم")
                            ToolTip.visible: hovered
                            ToolTip.text: qsTr("انتخاب تاریخ از تقویم")
                            onClicked: datePicker.open()
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        Label {
                            Layout.leftMargin: 10
                            color: Main.textColor
                            text: qsTr("ساعت:")
                        }
                        TextField {
                            id: textTriggerTime
                        placeholderTextColor: Main.mutedColor
                            objectName: "textTaskTime"
                            selectByMouse: true
                            color: Main.textColor
                            placeholderText: qsTr("مثال: ۱۲:۰۰")
                            Accessible.name: qsTr("ساعت:")
                            inputMethodHints: Qt.ImhPreferNumbers
                            onTextEdited: taskCardForm.persianInPlace(textTriggerTime)
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                height: 2
                color: "#aaa"
            }

            // Reading order: the submit button first (right), then close, then the error text.
            RowLayout {
                Layout.fillWidth: true

                Button {
                    id: buttonSubmit
                    objectName: "buttonTaskSubmit"
                    flat: true
                    highlighted: true
                    Layout.leftMargin: 10
                    text: taskCardForm.submitText
                    onClicked: taskCardForm.submit()
                }
                Button {
                    objectName: "buttonTaskClose"
                    flat: true
                    Layout.leftMargin: 10
                    text: qsTr("بستن")
                    onClicked: msg.close()
                }
                Label {
                    id: labelError
                    objectName: "labelTaskError"
                    Layout.fillWidth: true
                    color: Main.errorColor
                    wrapMode: Text.WordWrap
                }
            }
        }

        // The Jalali date picker: the month grid in a popup, on the typed date or today.
        Popup {
            id: datePicker
            objectName: "datePicker"
            anchors.centerIn: parent
            width: Math.min(parent.width, 340)
            height: Math.min(parent.height, 320)
            modal: true
            focus: true
            onOpened: {
                var picker = pickerLoader.item
                var typed = Digits.normalizeJalaliDate(textTriggerDate.text)
                if (typed !== "")
                    picker.pickerModel.showMonth(parseInt(typed.substring(0, 4), 10),
                                                 parseInt(typed.substring(5, 7), 10))
                picker.pickerGrid.forceActiveFocus()
            }

            // Built the first time it opens: two forms need not carry two month grids at start.
            Loader {
                id: pickerLoader
                anchors.fill: parent
                active: datePicker.visible || item !== null
                sourceComponent: pickerContent
            }
            Component {
                id: pickerContent
                ColumnLayout {
                    property alias pickerModel: pickerModel
                    property alias pickerGrid: pickerGrid
                    MonthModel {
                        id: pickerModel
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        ToolButton {
                            text: "›"
                            Accessible.name: qsTr("ماه قبل")
                            onClicked: pickerModel.showPrevious()
                        }
                        Text {
                            objectName: "textPickerTitle"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            font.bold: true
                            color: Main.textColor
                            text: pickerModel.title
                        }
                        ToolButton {
                            text: "‹"
                            Accessible.name: qsTr("ماه بعد")
                            onClicked: pickerModel.showNext()
                        }
                    }
                    MonthGrid {
                        id: pickerGrid
                        objectName: "pickerGrid"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        compact: true
                        model: pickerModel
                        onDayActivated: {
                            textTriggerDate.text = Digits.toPersian(pickerModel.dayAt(index).jalaliDate)
                            datePicker.close()
                        }
                    }
                }
            }
        }

        Rectangle {
            id: rectOverlay
            anchors.fill: mainLayout
            color: "#903d0d6f"
            opacity: 0
            visible: opacity !== 0
            Behavior on opacity {
                NumberAnimation {
                    duration: Main.msgShowDuration
                    easing.type: Main.msgEasingType
                }
            }
            BusyIndicator {
                id: busyIndicator
                anchors.centerIn: parent
                running: false
            }
        }
    }
}
