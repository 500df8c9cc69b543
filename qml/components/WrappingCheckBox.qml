import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A check box whose words go on to a second line when its column is narrow, instead of being
// cut short with an ellipsis.
CheckBox {
    id: control

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.enabled ? control.Material.foreground : control.Material.hintTextColor
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
    }
}
