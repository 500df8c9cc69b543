import QtQuick 2.15
import QtQuick.Controls 2.15

// A glass message with one text and an OK button.
GlassMessage {
    id: simpleTextGlassMessage

    property string strMessage

    onOpacityChanged: if (opacity === 1) buttonOk.forceActiveFocus()

    contentItem: Item {
        Text {
            id: textMsg
            anchors.fill: parent
            anchors.margins: 14
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            bottomPadding: 40
            font.pixelSize: 14
            wrapMode: Text.WordWrap
            color: "#333"
            text: simpleTextGlassMessage.strMessage
        }
        Button {
            id: buttonOk
            objectName: "buttonMessageOk"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 14
            text: qsTr("تایید")
            onClicked: msg.close()
            Keys.onReturnPressed: msg.close()
            Keys.onEnterPressed: msg.close()
        }
    }
}
