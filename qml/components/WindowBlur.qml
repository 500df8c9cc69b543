import QtQuick 2.15
import QtGraphicalEffects 1.15
import "../Main.js" as Main

// The frosted window behind an open overlay. Hidden at opacity 0, so it takes no input and
// costs nothing to draw once faded out.
FastBlur {
    radius: 80
    opacity: 0
    visible: false
    Behavior on opacity {
        NumberAnimation {
            duration: Main.msgShowDuration
            easing.type: Main.msgEasingType
        }
    }
    onOpacityChanged: visible = opacity !== 0
}
