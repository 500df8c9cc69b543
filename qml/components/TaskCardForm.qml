import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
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

    function submit() {
        var date = textTriggerDate.acceptableInput ? textTriggerDate.text
                 : (textTriggerDate.text.trim() === "" ? -1 : "error")
        var time = textTriggerTime.acceptableInput ? textTriggerTime.text
                 : (textTriggerTime.text.trim() === "" ? "" : "error")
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
                        color: "grey"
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
                            objectName: "textTaskDate"
                            Layout.minimumWidth: 140
                            selectByMouse: true
                            color: Main.textColor
                            placeholderText: qsTr("مثال: 1400/03/05")
                            Accessible.name: qsTr("تاریخ:")
                            validator: RegExpValidator {
                                regExp: /([12]\d{3}\/(0[1-9]|1[0-2])\/(0[1-9]|[12]\d|3[01]))/
                            }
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
                            objectName: "textTaskTime"
                            selectByMouse: true
                            color: Main.textColor
                            placeholderText: qsTr("مثال: 12:00:00")
                            Accessible.name: qsTr("ساعت:")
                            validator: RegExpValidator {
                                regExp: /(?:[01]\d|2[0123]):(?:[012345]\d):(?:[012345]\d)/
                            }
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
                    color: "red"
                    wrapMode: Text.WordWrap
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
