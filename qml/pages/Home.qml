import QtQuick 2.15
import "../Main.js" as Main

HomeForm {
    textName.text: qsTr("سلام %1 حالت چطوره؟").arg(userDetails.name)

    flickableHome.rebound: Transition {
        NumberAnimation {
            properties: "x,y"
            duration: Main.pageDuration
            easing.type: Main.pageEasingType
        }
    }
}
