import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "../Main.js" as Main

// A button of the window's toolbar. Disabled (signed out, an overlay open) its text stays
// readable on the bar: dimmed white instead of the style's dark grey.
ToolButton {
    id: control

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.enabled ? control.Material.foreground : Main.toolBarDisabledTextColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
