import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Main.js" as Main

// About the program, with links to the maker's help, support and home pages.
Item {
    id: mainItem
    Layout.minimumWidth: 200
    Layout.minimumHeight: 200

    // Built the first time the page is shown.
    Loader {
        id: contentLoader
        anchors.centerIn: parent
        active: false
        sourceComponent: Component {
            Flickable {
                id: flickableAbout
                width: about.width / 1.21
                height: about.height / 1.21
                contentWidth: itemAbout.width
                contentHeight: itemAbout.height
                transformOrigin: Item.Center
                rebound: Transition {
                    NumberAnimation {
                        properties: "x,y"
                        duration: Main.pageDuration
                        easing.type: Main.pageEasingType
                    }
                }

                Rectangle {
                    id: rectBg
                    anchors.fill: itemAbout
                    color: Main.pageColor
                    radius: Main.pageRadius
                    opacity: Main.pageOpacity
                }

                Item {
                    id: itemAbout
                    anchors.centerIn: parent
                    width: about.width / 1.2
                    height: about.height / 1.3

                    // Reading order: the texts first (right), the maker's logo beside them.
                    RowLayout {
                        anchors.fill: parent

                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.margins: 14

                            Text {
                                font.pointSize: Main.basePt()
                                Layout.fillWidth: true
                                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                color: Main.textColor
                                text: qsTr("از اینکه نرم\u200cافزار تاولو را انتخاب کردید از شما متشکریم! لطفاً با ارائه\u200cی نظرات خود در پشتیبانی اوکلاین ما را برای بهتر کردن تاولو راهنمایی کنید!")
                            }
                            RowLayout {
                                Layout.alignment: Qt.AlignLeft
                                Button {
                                    objectName: "buttonHelp"
                                    Layout.minimumWidth: 140
                                    Layout.alignment: Qt.AlignLeft
                                    text: qsTr("راهنمایی تاولو")
                                    onClicked: Qt.openUrlExternally(tavlo.getHelpUrl())
                                }
                                Button {
                                    objectName: "buttonSupport"
                                    Layout.minimumWidth: 140
                                    Layout.alignment: Qt.AlignLeft
                                    text: qsTr("پشتیبانی اوکلاین")
                                    onClicked: Qt.openUrlExternally(tavlo.getSupportUrl())
                                }
                                Button {
                                    objectName: "buttonHome"
                                    Layout.minimumWidth: 140
                                    Layout.alignment: Qt.AlignLeft
                                    text: qsTr("وب\u200cسایت اوکلاین")
                                    onClicked: Qt.openUrlExternally(tavlo.getHomeUrl())
                                }
                            }
                            Text {
                                font.pointSize: Main.basePt()
                                Layout.fillWidth: true
                                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                color: Main.textColor
                                text: qsTr("مناسبت\u200cها و تعطیلات تقویم بر پایه\u200cی تقویم رسمی ایران گردآوری شده\u200cاند.")
                            }
                            Text {
                                font.pointSize: Main.basePt()
                                Layout.fillWidth: true
                                color: Main.textColor
                                text: qsTr("تولید شده توسط اوکلاین")
                            }
                            Text {
                                objectName: "textVersion"
                                font.pointSize: Main.basePt()
                                Layout.fillWidth: true
                                color: Main.textColor
                                text: "نسخه\u200cی " + Main.englishNumberToPersian(tavlo.getAppVersion())
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.minimumWidth: 60
                            Layout.maximumWidth: 200
                            Layout.margins: 14

                            Image {
                                Layout.fillWidth: true
                                Layout.preferredHeight: width
                                source: "qrc:/images/oakline-logo.png"
                                fillMode: Image.PreserveAspectFit
                                antialiasing: true
                                smooth: true
                                mipmap: true
                            }
                        }
                    }
                }
            }
        }
    }
    onVisibleChanged: if (visible) contentLoader.active = true
    Component.onCompleted: if (visible) contentLoader.active = true
}
